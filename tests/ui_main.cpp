// Test entry for the widget tests: one QApplication for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "common/Thread.h"
#include "server/RowMeasuring.h"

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
  return RUN_ALL_TESTS();
}
