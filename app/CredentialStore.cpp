#include "app/CredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <functional>
#include <memory>

namespace {

// The entry's name within the service. On Windows the keychain library files
// a password under this name alone, as the target name of a generic
// credential, without the service: a bare "Password" would be one entry for
// every program (and every test) that uses the library, each reading and
// overwriting the others'. There the service goes into the name.
QString EntryKey(const QString& service) {
#ifdef _WIN32
  return service + QStringLiteral("/Password");
#else
  (void)service;
  return QStringLiteral("Password");
#endif
}

// What a finished keychain job reports.
struct JobOutcome {
  QKeychain::Error error = QKeychain::OtherError;
  QString errorString;
  QByteArray data;
};

// An object on the thread that runs every keychain job, made with the first
// store, on the UI thread. The thread lives as long as the application:
// QtKeychain passes its jobs through one object of its own that stays on the
// thread of the first job, so a thread per job would leave the second job
// waiting for ever.
QObject* StoreThreadContext() {
  static QThread* thread = nullptr;
  static QObject* context = nullptr;
  if (thread == nullptr) {
    thread = new QThread;
    thread->setObjectName("CredentialStore");
    context = new QObject;
    context->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
    thread->start();
    // Ended with the application object, which waits for it.
    qAddPostRoutine([] {
      thread->quit();
      thread->wait();
      delete thread;
      thread = nullptr;
      context = nullptr;
    });
  }
  return context;
}

// Runs a keychain job to its end on the store's thread, whose event loop
// carries the job. The calling thread only waits: it handles no event
// meanwhile, so no timer, posted call or worker completion of the window can
// run in the middle of start-up or shutdown. The store's backends work from
// any thread with an event loop (Secret Service replies reach the thread that
// asked; Credential Manager answers at once).
JobOutcome RunJob(const std::function<std::unique_ptr<QKeychain::Job>()>& makeJob) {
  JobOutcome outcome;
  QSemaphore done;
  QMetaObject::invokeMethod(
      StoreThreadContext(),
      [&] {
        QKeychain::Job* job = makeJob().release();
        job->setAutoDelete(false);
        // Never keep the secret in a plain settings file when no store answers.
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, [&outcome, &done, job] {
          outcome.error = job->error();
          outcome.errorString = job->errorString();
          if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job)) {
            outcome.data = read->binaryData();
          }
          job->deleteLater();
          done.release();
        });
        job->start();
      },
      Qt::QueuedConnection);
  done.acquire();
  return outcome;
}

}  // namespace

TCredentialStore::TCredentialStore(QString service) : service_(std::move(service)) {
  // Made here, so that a read from another thread finds the store's thread
  // running.
  StoreThreadContext();
}

TPasswordStore::ReadResult TCredentialStore::Read() const {
  const JobOutcome job = RunJob([this] {
    auto read = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    read->setKey(EntryKey(service_));
    return read;
  });
  if (job.error == QKeychain::NoError) {
    return std::optional<std::string>(std::in_place, job.data.constData(), size_t(job.data.size()));
  }
  if (job.error == QKeychain::EntryNotFound) return std::optional<std::string>();
  return Fail(job.errorString.toStdString());
}

TResult<void> TCredentialStore::Write(const std::string& password) const {
  if (password.empty()) {
    const JobOutcome job = RunJob([this] {
      auto remove = std::make_unique<QKeychain::DeletePasswordJob>(service_);
      remove->setKey(EntryKey(service_));
      return remove;
    });
    if (job.error == QKeychain::NoError || job.error == QKeychain::EntryNotFound) return {};
    return Fail(job.errorString.toStdString());
  }
  const JobOutcome job = RunJob([this, &password] {
    auto write = std::make_unique<QKeychain::WritePasswordJob>(service_);
    write->setKey(EntryKey(service_));
    write->setBinaryData(QByteArray(password.data(), qsizetype(password.size())));
    return write;
  });
  if (job.error == QKeychain::NoError) return {};
  return Fail(job.errorString.toStdString());
}
