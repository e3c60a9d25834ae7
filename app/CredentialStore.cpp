#include "app/CredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>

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

// The thread that runs every keychain job, and an object on it. Made at the
// first job, from whichever thread asks first (start-up reads the password
// on a thread of its own); the thread belongs to the application's thread
// all the same. It lives as long as the application: QtKeychain passes its
// jobs through one object of its own that stays on the thread of the first
// job, so a thread per job would leave the second job waiting for ever.
struct TStoreThread {
  QThread* thread = new QThread;
  QObject* context = new QObject;

  TStoreThread() {
    thread->setObjectName("CredentialStore");
    thread->moveToThread(QCoreApplication::instance()->thread());
    context->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
    thread->start();
  }
};

QObject* StoreThreadContext() {
  static std::mutex mutex;
  static TStoreThread* store = nullptr;
  std::lock_guard lock(mutex);
  if (store == nullptr) {
    store = new TStoreThread;
    // Ended with the application object, which waits for it.
    qAddPostRoutine([] {
      std::lock_guard ended(mutex);
      store->thread->quit();
      store->thread->wait();
      delete store->thread;
      delete store;
      store = nullptr;
    });
  }
  return store->context;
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
