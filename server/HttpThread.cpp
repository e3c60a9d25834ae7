#include "server/HttpThread.h"

#include "app/MainFrm.h"

void THttpThread::Execute() {
  try {
    FResponse = FHTTP->Get(FURL);
  } catch (...) {
    // A failed request simply has an empty result.
  }
  Synchronize([this] { Completed(); });
}

void THttpThread::EndRequest() {
  MainForm->FHttpThread = {};
  TMainForm::SetHourglass(false);
  MainForm->SetStatusText({});
}
