#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMessageLogContext>
#include <QMutex>
#include <QStringList>
#include <atomic>

// Collects the lines of the program's logging category while it lives.
class TLogCapture {
 public:
  TLogCapture() {
    Current() = this;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~TLogCapture() {
    qInstallMessageHandler(previous_);
    Current() = nullptr;
  }
  [[nodiscard]] QStringList Lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  // Only the lines logged at `level` (QtWarningMsg, say).
  [[nodiscard]] QStringList Lines(QtMsgType level) const {
    QMutexLocker lock(&mutex_);
    QStringList atLevel;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      if (levels_[i] == level) atLevel << lines_[i];
    }
    return atLevel;
  }

 private:
  // Workers log from threads of their own.
  static std::atomic<TLogCapture*>& Current() {
    static std::atomic<TLogCapture*> current = nullptr;
    return current;
  }
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    TLogCapture* self = Current();
    if (self && context.category && QByteArrayView(context.category) == "tavelin") {
      QMutexLocker lock(&self->mutex_);
      self->lines_ << text;
      self->levels_ << type;
    } else if (self && self->previous_) {
      self->previous_(type, context, text);
    }
  }

  QtMessageHandler previous_ = nullptr;
  mutable QMutex mutex_;
  QStringList lines_;
  QList<QtMsgType> levels_;  // each line's level
};
