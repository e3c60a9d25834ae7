/*
 * Compares the calling thread with the application object's and, in builds with assertions, ends
 * the program through qFatal on a mismatch.
 */
#include "support/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

#ifndef QT_NO_DEBUG
void AssertUiThread(const char* where) {
  if (!OnUiThread()) qFatal("%s runs off the UI thread", where);
}
#endif
