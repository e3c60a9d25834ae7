// Rows decoded and measured away from the UI thread, on several threads at
// once, must come out exactly as Qt lays them out on the UI thread; a list
// takes such rows as they are only when they were measured with its own
// metrics; and a listing worker given a list's metrics delivers measured rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/UiFont.h"
#include "rows/RowLayout.h"
#include "rows/RowMeasuring.h"
#include "support/Cp932.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/ProcessCounts.h"
#include "tests/ui/RecordingHost.h"
#include "tests/ui/UiTestSupport.h"
#include "widgets/ListBox.h"
#include "workers/ListingThreads.h"

namespace {

// The height Qt's own layout gives a row, computed here on the UI thread.
int QtHeight(const QFont& font, int width, const QString& text) {
  return 12 + QFontMetrics(font).boundingRect(QRect(0, 0, width, 0), kRowTextFlags, text).height();
}

// Many rows of every kind: ASCII and Japanese words, blanks, ampersands, line
// breaks in each form, rows that wrap and rows near the edge.
std::vector<std::string> ManyRows(size_t count) {
  static const char* const kPieces[] = {
      "News",
      "Drama",
      "_",
      " ",
      "2024",
      ".ts",
      "&",
      "(Re)",
      "-",
      "\r\n",
      "\n",
      "\r",
      "\x83\x65\x83\x58\x83\x67",  // テスト
      "\x92\x6E\x83\x66\x83\x57",  // 地デジ
      "\x81\x79\x8D\xC4\x81\x7A",  // 【再】
      "\x81\x40",                  // ideographic space
      "\xEA\x9F",                  // 堯
  };
  constexpr uint32_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::string> rows;
  for (size_t i = 0; i < count; ++i) {
    std::string row;
    const size_t length = next(90);
    // Every third row without line breaks, so that most rows are plain.
    while (row.size() < length) {
      const uint32_t piece = next(kPieceCount);
      if (i % 3 == 0 && piece >= 9 && piece <= 11) continue;
      row += kPieces[piece];
    }
    rows.push_back(row);
  }
  return rows;
}

QFont FallbackFont() {
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  return font;
}

// Measured on a thread of its own with up to two helpers, as a listing worker
// does, the rows of a long list agree with Qt's layout of each row on the UI
// thread: in a font that has every character and in one that borrows the
// Japanese ones from a fallback font.
TEST(RowMeasuringTest, ParallelMeasuringOffTheUiThreadAgreesWithQtLayout) {
  const TListText bytes(ManyRows(5000));
  for (const QFont& font : {MainFormFont(), FallbackFont()}) {
    for (const int width : {248, 120}) {
      SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(width));
      const TRowMetrics metrics{font, width};
      std::vector<TListRow> rows;
      std::thread worker([&] { rows = MeasureRows(bytes, metrics, {}, 3); });
      worker.join();
      ASSERT_EQ(rows.size(), bytes.Count());
      int mismatches = 0;
      for (size_t i = 0; i < bytes.Count(); ++i) {
        const QString text = RowDisplayText(bytes[i]);
        EXPECT_EQ(rows[i].text, text);
        const int expected = QtHeight(font, width, text);
        if (rows[i].height != expected && ++mismatches < 5) {
          ADD_FAILURE() << bytes[i] << ": " << rows[i].height << " != " << expected;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// Rows that wrap are broken into lines without Qt where the break decisions
// are clear; their heights must still be Qt's, at every width from a few
// characters to a whole row: Japanese titles (a break may fall between any
// two of their characters), words with blanks, pairs a font kerns or joins
// ("AV", "To", "ff"), ink past the last advance ("f", "j"), and a blank that
// does not break. Each row at each width comes out as Qt lays it out.
TEST(RowMeasuringTest, WrappedRowsAgreeWithQtLayoutAtEveryWidth) {
  static const char* const kPieces[] = {
      "2024",
      "1010_",
      "News",
      " ",
      "Drama",
      "AVATAR",
      "To Yo",
      "office",
      "fj",
      "L'T.",
      "W.A.",
      "(Re)",
      "-",
      ".ts",
      "/",
      "\xA0",
      "\x83\x65\x83\x58\x83\x67",          // テスト
      "\x92\x6E\x83\x66\x83\x57",          // 地デジ
      "\x83\x6A\x83\x85\x81\x5B\x83\x58",  // ニュース
      "\x81\x79\x8D\xC4\x81\x7A",          // 【再】
      "\x81\x40",                          // ideographic space
      "\x81\x42",                          // 。
  };
  constexpr uint32_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
  uint32_t seed = 99;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<QString> texts;
  for (int i = 0; i < 300; ++i) {
    std::string row;
    const size_t length = 10 + next(110);
    while (row.size() < length) row += kPieces[next(kPieceCount)];
    texts.push_back(RowDisplayText(row));
  }
  QFont serif("DejaVu Serif");
  serif.setPixelSize(15);
  for (const QFont& font : {MainFormFont(), FallbackFont(), serif}) {
    for (int width = 40; width <= 400; width += 9) {
      SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(width));
      TRowMeasure measure(font, width);
      int mismatches = 0;
      for (const QString& text : texts) {
        const int expected = font.pixelSize() - 12 + QtHeight(font, width, text);
        const int height = measure.Height(text);
        if (height != expected && ++mismatches < 3) {
          ADD_FAILURE() << text.toStdString() << ": " << height << " != " << expected;
        }
      }
      ASSERT_EQ(mismatches, 0);
    }
  }
}

// The threads that measure a long list, and the font state each of them
// loads, are gone when the rows are handed over: nothing lingers between
// lists.
TEST(RowMeasuringTest, MeasuringThreadsHaveEndedWhenTheRowsAreHandedOver) {
  auto threadCount = [] { return ProcessCounts::Threads(); };
  // A thread that has ended its work may still be a moment in leaving the
  // system's list (longer under the sanitizers); a lingering one never does.
  auto settledCount = [&](int expected) {
    for (int i = 0; i < 200 && threadCount() != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return threadCount();
  };
  const TListText bytes(ManyRows(5000));
  const auto before = threadCount();
  std::vector<TListRow> rows;
  std::thread worker([&] {
    rows = MeasureRows(bytes, TRowMetrics{MainFormFont(), 248}, {}, 3);
#ifndef _WIN32
    // (Windows runs threads of its own thread pool beside the program's,
    // which come and go on their own time; there only the count after the
    // worker's end is checked.)
    EXPECT_EQ(settledCount(before + 1), before + 1);  // the worker itself
#endif
  });
  worker.join();
  EXPECT_EQ(rows.size(), bytes.Count());
  EXPECT_EQ(settledCount(before), before);
}

TEST(RowMeasuringTest, StopCutsTheMeasuringShortAndTheReplyComesUnmeasured) {
  const TListText bytes(ManyRows(3000));
  const TRowMetrics metrics{MainFormFont(), 200};
  const TMeasuredRows full = MeasureReply(bytes, metrics);
  EXPECT_EQ(full.rows.size(), bytes.Count());
  EXPECT_TRUE(full.measuredWith == metrics);
  const TMeasuredRows stopped = MeasureReply(bytes, metrics, [] { return true; });
  EXPECT_EQ(stopped.bytes.Count(), bytes.Count());
  EXPECT_TRUE(stopped.rows.empty());
  EXPECT_FALSE(stopped.measuredWith);
  const TMeasuredRows unmeasured = MeasureReply(bytes, std::nullopt);
  EXPECT_EQ(unmeasured.bytes.Count(), bytes.Count());
  EXPECT_TRUE(unmeasured.rows.empty());
}

// The decoder shared by many rows gives each row the text it would have
// alone, whatever the row before it left unfinished; printable ASCII, taken
// without the decoder, included. (Code page 932 maps some control bytes to
// other control characters, so only some ASCII bytes are taken as they are.)
TEST(RowMeasuringTest, SharedDecoderGivesEachRowItsOwnText) {
  auto alone = [](const std::string& bytes) {
    QString text = FromCp932(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
  };
  std::vector<std::string> rows;
  for (int byte = 0; byte < 256; ++byte) rows.push_back(std::string(1, char(byte)));
  for (const char* row :
       {"\x83", "A", "a\x83", "\x83\x65\x83", "B", "\x81\x7F", "\x81\xFD", "\xFF\xFE", "x\x83\n",
        "\x83\x65", "C:\\rec\\a~b.ts", "a\r\nb\rc", "\x1A\x1C\x7F", "\t tab"}) {
    rows.push_back(row);
  }
  TRowTextDecoder decoder;
  for (const std::string& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row));
    EXPECT_EQ(decoder.Text(row), alone(row));
    EXPECT_EQ(RowDisplayText(row), alone(row));
  }
}

class RowMeasuringAssignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_.setFont(MainFormFont());
    list_.resize(300, 300);
    list_.show();
    QCoreApplication::processEvents();
  }
  TListBox list_;
};

// Rows measured with the list's present metrics are put in as they are (a
// height no layout would give shows that nothing measured them again); rows
// measured with other metrics, or not at all, are measured at the list's.
TEST_F(RowMeasuringAssignTest, TakesRowsMeasuredWithItsOwnMetricsOnly) {
  const TListText bytes{"News Drama Anime Movie Sports News Drama Anime Movie", "a\r\nb", "x"};
  const TRowMetrics own = list_.RowMetrics();
  ASSERT_EQ(own.width, list_.viewport()->width() - 40);
  QFont bigger = own.font;
  bigger.setPixelSize(20);
  struct Case {
    const char* name;
    std::optional<TRowMetrics> measuredWith;
    bool taken;
  };
  const Case cases[] = {
      {"own metrics", own, true},
      {"other width", TRowMetrics{own.font, own.width + 30}, false},
      {"other font", TRowMetrics{bigger, own.width}, false},
      {"not measured", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMeasuredRows rows{bytes, {}, c.measuredWith};
    if (c.measuredWith) {
      for (size_t i = 0; i < bytes.Count(); ++i)
        rows.rows.push_back({RowDisplayText(bytes[i]), 77});
    }
    list_.Assign(std::move(rows));
    ASSERT_EQ(list_.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      const int expected =
          c.taken ? 77 : QtHeight(own.font, own.width, RowDisplayText(bytes[size_t(i)]));
      EXPECT_EQ(list_.RowHeight(i), expected) << i;
      EXPECT_EQ(list_.Item(i), bytes[size_t(i)]);
    }
  }
}

// A worker started right after the list was emptied measures at the width
// the empty list has: the scroll bar of the old rows is gone at once.
TEST_F(RowMeasuringAssignTest, ClearedListGivesTheWidthOfAnEmptyList) {
  const TRowMetrics empty = list_.RowMetrics();
  list_.Assign(TListText(ManyRows(200)));
  QCoreApplication::processEvents();
  ASSERT_TRUE(list_.verticalScrollBar()->isVisible());
  ASSERT_LT(list_.RowMetrics().width, empty.width);
  list_.Clear();
  EXPECT_EQ(list_.RowMetrics().width, empty.width);
  QCoreApplication::processEvents();
  EXPECT_EQ(list_.RowMetrics().width, empty.width);
}

// End to end: a file list and a channel list worker given a list's metrics
// deliver every row decoded and measured as Qt lays it out; without metrics
// the rows come unmeasured.
TEST(RowMeasuringWorkersTest, DeliverRowsMeasuredWithTheMetricsTheyWereGiven) {
  std::string body;
  const std::vector<std::string> rows = ManyRows(2500);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string row = rows[i];
    // The list text quotes nothing here; keep separators out of the rows.
    for (char& c : row) {
      if (c == '\f' || c == '"' || c == '\0') c = '_';
    }
    if (i) body += '\f';
    body += row;
  }
  const TRowMetrics metrics{MainFormFont(), 230};
  struct Case {
    const char* name;
    bool channel;
    bool withMetrics;
  };
  for (const Case& c : {Case{"file list", false, true}, Case{"channel list", true, true},
                        Case{"file list, no metrics", false, false}}) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    server.Enqueue(TScriptedServer::Action::Ok(body));
    TRecordingHost host;
    const TRowMetricsSource given =
        c.withMetrics ? std::make_shared<TLiveRowMetrics>(metrics) : nullptr;
    if (c.channel) {
      host.StartRequest<TGetChannelListThread>(host, std::make_unique<THttpClient>(),
                                               server.BaseUrl(), 1, given);
    } else {
      host.StartRequest<TGetFileListThread>(host, std::make_unique<THttpClient>(), server.BaseUrl(),
                                            -1, given);
    }
    ASSERT_TRUE(WaitUntil([&] { return !host.busy; }, std::chrono::seconds(60)));
    ASSERT_EQ(host.measured.size(), 1u);
    const TMeasuredRows& got = host.measured[0];
    ASSERT_EQ(got.bytes.Count(), rows.size());
    if (!c.withMetrics) {
      EXPECT_TRUE(got.rows.empty());
      EXPECT_FALSE(got.measuredWith);
      continue;
    }
    ASSERT_TRUE(got.measuredWith);
    EXPECT_TRUE(*got.measuredWith == metrics);
    ASSERT_EQ(got.rows.size(), rows.size());
    int mismatches = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const QString text = RowDisplayText(got.bytes[i]);
      if ((got.rows[i].text != text ||
           got.rows[i].height != QtHeight(metrics.font, metrics.width, text)) &&
          ++mismatches < 5) {
        ADD_FAILURE() << got.bytes[i] << ": " << got.rows[i].height;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The rows are measured with the list's metrics of the moment the reply is
// in, not of the moment it was asked for: a window shown, or a list resized,
// while the request is under way gets rows that fit as they are, with no
// measuring left for the UI thread.
TEST(RowMeasuringWorkersTest, MeasureWithTheMetricsOfWhenTheReplyArrives) {
  const TRowMetrics asked{MainFormFont(), 560};
  const TRowMetrics shown{MainFormFont(), 230};
  auto live = std::make_shared<TLiveRowMetrics>(asked);
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  TScriptedServer server;
  server.SetHandler([released](const TScriptedServer::Request&) {
    released.wait();
    return TScriptedServer::Action::Ok(
        "a row long enough to wrap at the narrower of the widths\fb");
  });
  TRecordingHost host;
  host.StartRequest<TGetFileListThread>(host, std::make_unique<THttpClient>(), server.BaseUrl(), -1,
                                        live);
  ASSERT_TRUE(server.WaitForRequests(1));
  live->Set(shown);
  gate.set_value();
  ASSERT_TRUE(WaitUntil([&] { return !host.busy; }));
  ASSERT_EQ(host.measured.size(), 1u);
  const TMeasuredRows& got = host.measured[0];
  ASSERT_TRUE(got.measuredWith);
  EXPECT_TRUE(*got.measuredWith == shown);
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows[0].height, QtHeight(shown.font, shown.width, got.rows[0].text));
}

// The live metrics follow the list: its width as the scroll bar comes and
// goes and as it is resized, and its font.
TEST_F(RowMeasuringAssignTest, LiveMetricsFollowTheList) {
  const TRowMetricsSource live = list_.LiveRowMetrics();
  const auto same = [&] { return live->Get() == std::optional(list_.RowMetrics()); };
  EXPECT_TRUE(same());
  list_.Assign(TListText(ManyRows(200)));
  QCoreApplication::processEvents();
  ASSERT_TRUE(list_.verticalScrollBar()->isVisible());
  EXPECT_TRUE(same()) << "with the scroll bar";
  list_.Clear();
  EXPECT_TRUE(same()) << "emptied";
  list_.resize(list_.width() + 50, list_.height());
  QCoreApplication::processEvents();
  EXPECT_TRUE(same()) << "resized";
  QFont bigger = list_.font();
  bigger.setPixelSize(bigger.pixelSize() > 0 ? bigger.pixelSize() + 4 : 20);
  list_.setFont(bigger);
  EXPECT_TRUE(same()) << "new font";
}

// Metrics made before their list exists hold nothing: a reply read then
// waits for them (a stopped worker does not, and stays unmeasured); once
// the list takes them over they follow the list.
TEST_F(RowMeasuringAssignTest, MetricsMadeBeforeTheListFollowItOnceTakenOver) {
  auto early = std::make_shared<TLiveRowMetrics>();
  TMeasuredRows unmeasured =
      MeasureReply(SplitListText("a\fb"), TRowMetricsSource(early), [] { return true; });
  EXPECT_TRUE(unmeasured.rows.empty());
  EXPECT_FALSE(unmeasured.measuredWith);
  const TRowMetrics later{MainFormFont(), 200};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    early->Set(later);
  });
  const TMeasuredRows waited = MeasureReply(SplitListText("a\fb"), TRowMetricsSource(early));
  setter.join();
  ASSERT_TRUE(waited.measuredWith);
  EXPECT_TRUE(*waited.measuredWith == later);
  EXPECT_EQ(waited.rows.size(), 2u);

  list_.TakeOverLiveRowMetrics(early);
  EXPECT_TRUE(list_.LiveRowMetrics() == early);
  EXPECT_TRUE(early->Get() == std::optional(list_.RowMetrics()));
  list_.resize(list_.width() + 30, list_.height());
  QCoreApplication::processEvents();
  EXPECT_TRUE(early->Get() == std::optional(list_.RowMetrics())) << "resized";
  const TMeasuredRows measured = MeasureReply(SplitListText("a\fb"), TRowMetricsSource(early));
  EXPECT_EQ(measured.rows.size(), 2u);
}

}  // namespace
