#include "app/CredentialStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

const QString kKey = QStringLiteral("Password");

// Runs a keychain job to its end in a local event loop.
void RunJob(QKeychain::Job& job) {
  job.setAutoDelete(false);
  // Never keep the secret in a plain settings file when no store answers.
  job.setInsecureFallback(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

TCredentialStore::ReadResult TCredentialStore::Read() const {
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(kKey);
  RunJob(job);
  ReadResult result;
  if (job.error() == QKeychain::NoError) {
    const QByteArray bytes = job.binaryData();
    result.found = true;
    result.password.assign(bytes.constData(), size_t(bytes.size()));
  } else if (job.error() != QKeychain::EntryNotFound) {
    result.failed = true;
    result.error = job.errorString();
  }
  return result;
}

QString TCredentialStore::Write(const std::string& password) const {
  if (password.empty()) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(kKey);
    RunJob(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) return {};
    return job.errorString();
  }
  QKeychain::WritePasswordJob job(service_);
  job.setKey(kKey);
  job.setBinaryData(QByteArray(password.data(), qsizetype(password.size())));
  RunJob(job);
  return job.error() == QKeychain::NoError ? QString() : job.errorString();
}
