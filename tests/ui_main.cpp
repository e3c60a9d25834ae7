// Test entry for the widget tests: one QApplication for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "rows/RowMeasuring.h"
#include "support/Thread.h"

namespace {

// Writes each case's start and end to a file of its own, opened anew for
// every line, so that a run killed for hanging still shows which case it
// was in, whatever became of the output.
class ProgressFile : public ::testing::EmptyTestEventListener {
 public:
  explicit ProgressFile(std::string path) : path_(std::move(path)) {}

  void OnTestStart(const ::testing::TestInfo& test) override {
    started_ = std::chrono::steady_clock::now();
    Append("[ RUN  ] " + Name(test));
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started_)
                        .count();
    const char* result = test.result()->Failed() ? "[ FAIL ] " : "[   OK ] ";
    Append(result + Name(test) + " (" + std::to_string(ms) + " ms)");
  }

 private:
  static std::string Name(const ::testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
  }
  void Append(const std::string& line) const {
    if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }

  std::string path_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#ifdef _WIN32
  // Under Wine no QT_* variable reaches the program: the font folder of the
  // offscreen platform comes under a name of ours.
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") &&
      !qEnvironmentVariableIsEmpty("TAVELIN_QPA_FONTDIR")) {
    qputenv("QT_QPA_FONTDIR", qgetenv("TAVELIN_QPA_FONTDIR"));
  }
#endif
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClient");
  UiQueue::Install();
  InstallMeasuringThreads();
  ::testing::InitGoogleTest(&argc, argv);
  if (const QByteArray progress = qgetenv("TAVELIN_TEST_PROGRESS"); !progress.isEmpty()) {
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new ProgressFile(progress.toStdString()));
  }
  const int result = RUN_ALL_TESTS();
  // The program ends only once its workers have: a worker still inside a
  // request (terminated ones give up within 30 s) when the process ends is
  // killed wherever it stands, and under Wine such an end has hung the
  // process with every case passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (TThread::LiveWorkers() > 0 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return result;
}
