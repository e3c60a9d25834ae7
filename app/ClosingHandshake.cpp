// Closing the window while the server may still stream for us: the server is
// asked to stop first, and the window closes when that request has ended, or
// ten seconds after the first close that was held back.
#include <QCloseEvent>
#include <QTimer>

#include "app/MainFrm.h"
#include "app/StatusTexts.h"
#include "support/UiThread.h"
#include "workers/StreamingStopThread.h"

void TMainForm::closeEvent(QCloseEvent* event) {
  bool close = true;
  FormClose(close);
  if (close) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TMainForm::FormClose(bool& close) {
  if (!FStreaming || FForceClose) return;
  // The ten seconds count from the first close held back.
  if (!Timer1->isActive()) Timer1->start();
  StartRequest<TStreamingStopThread>(kStatusStreamStop, TCursor::Hourglass,
                                     static_cast<IStopHost&>(*this), CreateHTTP(), FBaseURL);
  close = false;
}

void TMainForm::StreamingStopped() {
  ASSERT_UI_THREAD();
  FStreaming = false;
}

void TMainForm::CloseWindow() {
  ASSERT_UI_THREAD();
  close();
}

void TMainForm::Timer1Timer() {
  FForceClose = true;
  close();
}
