// TavelinClient: a small client for a television tuner and recording server.
#include <QApplication>

#include "app/MainFrm.h"
#include "app/SessionEnd.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClient");
  UiQueue::Install();
  InstallMeasuringThreads();
  EndProgramOnSessionEnd();

  auto* form = new TMainForm(TMainFormOptions::ForThisProgram());
  form->show();
  const int result = QApplication::exec();
  delete form;  // saves the settings
  return result;
}
