// TavelinClient: a small client for a television tuner and recording server.
#include <QApplication>

#include "app/MainFrm.h"
#include "app/SessionEnd.h"
#include "app/SingleWindow.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClient");
  TMainFormOptions options = TMainFormOptions::ForThisProgram();
  // One window per settings file: a second start shows the first one's.
  TSingleWindow single(options.settingsPath);
  switch (single.Claim()) {
    case TSingleWindow::TClaim::First:
    case TSingleWindow::TClaim::Unguarded:  // no lock could be made: the log says why
      break;
    case TSingleWindow::TClaim::Shown:
      return 0;
    case TSingleWindow::TClaim::Unanswered:
      return 1;
  }
  UiQueue::Install();
  InstallMeasuringThreads();
  EndProgramOnSessionEnd();

  auto* form = new TMainForm(std::move(options));
  form->show();
  single.Serve(form);
  // A signal that came while a message box of the start-up was open has
  // ended that box; the event loop would not hear of it again.
  const int result = EndingWithoutTheUser() ? 0 : QApplication::exec();
  if (EndingWithoutTheUser()) form->EndWithoutTheUser();
  delete form;  // saves the settings
  return result;
}
