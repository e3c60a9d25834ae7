// Replies that could crash or freeze the window, through the real window
// against a scripted server: a list body over 16 MiB fails like any failed
// listing, and a row of megabytes is measured and drawn from its first
// 64 KiB while it keeps its index and its kind.
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <ostream>
#include <string>

#include "rows/RowLayout.h"
#include "support/Cp932.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/MainFormFixture.h"
#include "widgets/ListBox.h"

namespace {

using Action = TScriptedServer::Action;

constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr std::size_t kMaxShown = 64 * 1024;

class ReplyLimitsTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    server_.AnswerByTarget();
    idleWait_ = std::chrono::seconds(60);
  }

  // Starts on the File page; with a player set, start-up loads its list.
  TMainForm& StartOnFilePage() {
    WriteServerSettings("127.0.0.1", server_.Port(), DoNothingPlayer(), 0);
    return Start();
  }

  TScriptedServer server_;
};

TEST_F(ReplyLimitsTest, ListingOverTheBodyLimitEmptiesTheList) {
  server_.Serve("/GetFileList?dir=-1", Action::Ok("..\f/big\fvideo.ts"));
  // Sixteen MiB and one byte of well-formed rows.
  std::string body;
  body.reserve(kMaxBody + 1);
  while (body.size() < kMaxBody + 1) body += "episode.ts\f";
  body.resize(kMaxBody + 1);
  server_.Serve("/GetFileList?dir=1", Action::Ok(body));
  body = {};

  TMainForm& f = StartOnFilePage();
  ASSERT_TRUE(BecomesIdle());
  ASSERT_EQ(C().ListBox1->Count(), 3);

  C().ListBox1->SetItemIndex(1);
  f.ListBox1Click();
  EXPECT_EQ(f.Session().status.Text(), "ファイル一覧の取得中");
  ASSERT_TRUE(BecomesIdle());
  EXPECT_EQ(server_.Count("/GetFileList?dir=1"), 1);
  EXPECT_EQ(C().ListBox1->Count(), 0);
  EXPECT_EQ(f.Session().status.Text(), "");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy state ended";
  EXPECT_EQ(f.Session().browsing.ReloadFlags() & kReloadFileList, 0u);
}

TEST_F(ReplyLimitsTest, RowOfMegabytesIsShownFromItsFirstBytes) {
  // "/_" and then eight MiB of "番組 Program ": a directory row that word
  // wraps. Its first 65536 bytes end in the first byte of "番", so the row
  // is shown from its first 65535 bytes.
  const std::string unit = "\x94\xd4\x91\x67 Program ";
  std::string row = "/_";
  while (row.size() < 8 * 1024 * 1024) row += unit;
  const std::string shown = row.substr(0, kMaxShown - 1);
  server_.Serve("/GetFileList?dir=-1", Action::Ok("..\f" + row + "\fvideo.ts"));

  TMainForm& f = StartOnFilePage();
  f.show();  // rows are measured at the width the list has on screen
  TListBox* list = C().ListBox1;
  // The same width for every fill, whatever the rows.
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ASSERT_TRUE(BecomesIdle());
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(1), row) << "the row keeps all its bytes";
  // Compared whole; a mismatch would print 64 KiB.
  EXPECT_TRUE(list->model()->index(1, 0).data().toString() == FromCp932(shown))
      << "the row shows its first 65535 bytes";

  const int height = list->RowHeight(1);
  EXPECT_GT(height, 10 * list->RowHeight(0)) << "the shown part wraps onto many lines";
  EXPECT_LT(height, 100000);
  // The same height as a row made of the shown bytes alone.
  list->Assign(TListText(std::vector<std::string>{"..", shown, "video.ts"}));
  EXPECT_EQ(list->RowHeight(1), height);
  list->Assign(SplitListText("..\f" + row + "\fvideo.ts"));

  // Drawn: the row's top, scrolled into view, shows text.
  const QModelIndex index = list->model()->index(1, 0);
  list->scrollTo(index, QAbstractItemView::PositionAtTop);
  QCoreApplication::processEvents();
  const QImage image = list->viewport()->grab().toImage();
  const QRect top = list->visualRect(index).intersected(list->viewport()->rect());
  ASSERT_FALSE(top.isEmpty());
  int dark = 0;
  for (int y = top.top(); y <= top.bottom(); ++y) {
    for (int x = top.left(); x <= top.right(); ++x) dark += qGray(image.pixel(x, y)) < 100;
  }
  EXPECT_GT(dark, 0);

  // The row names a directory by its position, as any row.
  list->SetItemIndex(1);
  f.ListBox1Click();
  ASSERT_TRUE(BecomesIdle());
  EXPECT_EQ(server_.Count("/GetFileList?dir=1"), 1);
}

struct TCutCase {
  const char* name;
  std::string bytes;
  std::size_t shown;
};

void PrintTo(const TCutCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string bytes;
  for (std::size_t i = 0; i < times; ++i) bytes += unit;
  return bytes;
}

class ReplyLimitsRowShownBytesTest : public ::testing::TestWithParam<TCutCase> {};

// The cut never splits a double-byte character: the scan for character
// starts runs from the row's first byte, since a trail byte may look like a
// lead byte.
TEST_P(ReplyLimitsRowShownBytesTest, EndsOnACharacterBoundary) {
  const TCutCase& c = GetParam();
  const std::string_view shown = RowShownBytes(c.bytes);
  EXPECT_EQ(shown.data(), c.bytes.data());
  EXPECT_EQ(shown.size(), c.shown);
  EXPECT_TRUE(RowDisplayText(c.bytes) == FromCp932(c.bytes.substr(0, c.shown)))
      << "the text drawn is that of the shown bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLimitsRowShownBytesTest,
    ::testing::Values(TCutCase{"ShortRowWhole", "abc\x83\x65", 5},
                      TCutCase{"RowAtTheLimitWhole", std::string(kMaxShown, 'x'), kMaxShown},
                      TCutCase{"SingleBytes", std::string(kMaxShown + 10, 'x'), kMaxShown},
                      TCutCase{"HalfWidthKanaAreSingleBytes", std::string(kMaxShown + 10, '\xb1'),
                               kMaxShown},
                      TCutCase{"DoubleByteAcrossTheLimit",
                               "a" + Repeat("\x81\x81", kMaxShown / 2 + 5), kMaxShown - 1},
                      TCutCase{"DoubleByteEndingAtTheLimit",
                               "aa" + Repeat("\x81\x81", kMaxShown / 2 + 5), kMaxShown},
                      TCutCase{"TrailByteInLeadRange", "a" + Repeat("\x88\x9f", kMaxShown / 2 + 5),
                               kMaxShown - 1},
                      TCutCase{"HighLeadAcrossTheLimit",
                               "a" + Repeat("\xfc\x40", kMaxShown / 2 + 5), kMaxShown - 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
