// A reply of sixteen million rows, through the real window against a scripted
// server: a body of form feeds alone stays under the 16 MiB body limit and
// is a list of empty rows. Each list takes the first rows up to its bound
// and drops the rest with one warning; the rows shown keep the server's
// indexes, the window goes on handling events, and the peak memory stays
// far below what sixteen million rows would take.
#include <QComboBox>
#include <chrono>
#include <ostream>
#include <string>

#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/MainFormFixture.h"
#include "tests/ui/ProcessCounts.h"
#include "widgets/ListBox.h"

namespace {

using Action = TScriptedServer::Action;

constexpr std::size_t kServerRows = 16'000'000;  // form feeds: one more row than this
// AddressSanitizer keeps freed memory in quarantine and adds its own to
// every block: its builds get twice the room, still far below a list that
// took every row (over a gigabyte).
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kMemoryBoundKiB = 640 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int64_t kMemoryBoundKiB = 640 * 1024;
#else
constexpr int64_t kMemoryBoundKiB = 300 * 1024;
#endif
#else
constexpr int64_t kMemoryBoundKiB = 300 * 1024;
#endif

struct TRowCountCase {
  const char* name;
  int page;            // the page whose list gets the rows
  std::string target;  // the request for that list
  int bound;           // the rows the list takes
  std::string last;    // the row at the bound's last index
};

void PrintTo(const TRowCountCase& c, std::ostream* os) {
  *os << c.name;
}

// kServerRows form feeds; the row at index `at` is `row`, every other row is empty.
std::string EmptyRowsWith(std::size_t at, const std::string& row) {
  std::string body(kServerRows, '\f');
  body.insert(at, row);
  return body;
}

class RowCountTest : public MainFormTest, public ::testing::WithParamInterface<TRowCountCase> {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    server_.AnswerByTarget();
    // Sixteen million rows before the bound took a minute.
    idleWait_ = std::chrono::seconds(180);
  }

  TScriptedServer server_;
};

TEST_P(RowCountTest, ListTakesItsBoundAndTheWindowGoesOn) {
  const TRowCountCase& c = GetParam();
  server_.Serve(c.target, Action::Ok(EmptyRowsWith(std::size_t(c.bound) - 1, c.last)));
  // Starts on the BS page, whose list is empty; the settings page selects
  // the stored quality, the last one the list takes.
  WriteServerSettings("127.0.0.1", server_.Port(), DoNothingPlayer(), 2, 0,
                      "Quality=" + std::to_string(c.bound - 1) + "\r\n");
  TMainForm& f = Start();
  ASSERT_TRUE(BecomesIdle());

  const TLogCapture log;
  const bool peakKnown = ProcessCounts::ResetPeakMemory();
  const int64_t before = ProcessCounts::StatusKiB(peakKnown ? "VmHWM" : "VmRSS");
  C().PageControl1->setCurrentIndex(c.page);
  ASSERT_TRUE(BecomesIdle());
  const int64_t after = ProcessCounts::StatusKiB(peakKnown ? "VmHWM" : "VmRSS");
  EXPECT_EQ(server_.Count(c.target), 1);

  if (c.page == kPageSettings) {
    ASSERT_EQ(C().ComboBox1->count(), c.bound);
    EXPECT_EQ(C().ComboBox1->currentIndex(), c.bound - 1) << "the stored quality is selected";
    EXPECT_EQ(C().ComboBox1->currentText().toStdString(), c.last);
    EXPECT_EQ(f.Session().server.quality, c.bound - 1);
  } else {
    TListBox* list = f.Session().browsing.ListOfPage(c.page);
    ASSERT_EQ(list->Count(), c.bound);
    EXPECT_EQ(list->Item(c.bound - 1), c.last) << "the first rows are taken, in order";
  }
  const QStringList warnings = log.Lines(QtWarningMsg);
  ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
  EXPECT_TRUE(warnings[0].contains(QString::number(c.bound))) << warnings[0].toStdString();

  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, kMemoryBoundKiB) << "KiB more at the peak";

  // A shown row keeps its index in the server's list.
  if (c.page == kPageFile) {
    C().ListBox1->SetItemIndex(c.bound - 1);
    f.ListBox1Click();
    ASSERT_TRUE(BecomesIdle());
    EXPECT_EQ(server_.Count("/GetFileList?dir=" + std::to_string(c.bound - 1)), 1);
  }

  // The window goes on: a page change reaches the server.
  const std::size_t asked = server_.Requests().size();
  C().PageControl1->setCurrentIndex(3);
  ASSERT_TRUE(server_.WaitForRequests(asked + 1));
  EXPECT_EQ(server_.Requests().back().Target(), "/GetChannelList?space=2");
  ASSERT_TRUE(BecomesIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RowCountTest,
    ::testing::Values(TRowCountCase{"FileList", kPageFile, "/GetFileList?dir=-1", 1'000'000,
                                    "/deep"},
                      TRowCountCase{"ChannelList", 1, "/GetChannelList?space=0", 1'000'000, "ch"},
                      TRowCountCase{"QualityList", kPageSettings, "/GetQualityList", 1'000, "HD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
