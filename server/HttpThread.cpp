/*
 * Runs a worker's GET and logs whatever it throws, so that Completed is handed to Synchronize
 * after a failure as well.
 */
#include "server/HttpThread.h"

#include "app/MainFrm.h"
#include "common/Log.h"

void THttpThread::Execute() {
  try {
    FResponse = FHTTP->Get(FURL);
  } catch (...) {
    // A failed request simply has an empty result.
    qCWarning(lcTavelin) << "request failed:" << CurrentExceptionText().c_str();
  }
  Synchronize([this] { Completed(); });
}

void THttpThread::EndRequest() {
  MainForm->FHttpThread = {};
  TMainForm::SetHourglass(false);
  MainForm->SetStatusText({});
}
