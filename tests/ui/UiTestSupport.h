#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

// Runs the event loop until `done` holds or `timeout` passes; returns `done()`.
// A real event loop, which waits for events like the program's own, so the
// application's idle hook runs as it does there.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for a while, for checks that nothing happens.
inline void Pump(std::chrono::milliseconds time) {
  WaitUntil([] { return false; }, time);
}

inline std::string ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::string(b.constData(), size_t(b.size()));
}

inline void WriteBytes(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// True when this process sees no network but loopback: then a request to the
// default host cannot leave the machine. The test command runs the suite so.
inline bool InIsolatedNetwork() {
  QFile routes("/proc/net/route");
  if (!routes.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = routes.readAll().split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (!lines[i].trimmed().isEmpty()) return false;
  }
  return true;
}

// Test output shows a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
