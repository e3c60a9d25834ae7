#pragma once

#include <QString>
#include <optional>
#include <string>
#include <utility>

#include "common/Result.h"

// Where the window keeps the password between runs. The window reads it on
// a thread of its own at start-up, so Read must work from any thread.
class TPasswordStore {
 public:
  virtual ~TPasswordStore() = default;

  // The password's bytes; no value when the store holds none. A failure
  // means the store could not be read: whether it holds one is unknown.
  using ReadResult = TResult<std::optional<std::string>>;
  virtual ReadResult Read() const = 0;

  // Files the password; an empty one removes the entry.
  virtual TResult<void> Write(const std::string& password) const = 0;
};

// The password in the platform's per-user protected store (Secret Service on
// Linux, Credential Manager on Windows), filed under the program's name. The
// calls wait for the store, which answers locally and quickly, and handle no
// event of the calling thread meanwhile. Its calls may come from any thread,
// one at a time.
class TCredentialStore final : public TPasswordStore {
 public:
  explicit TCredentialStore(QString service) : service_(std::move(service)) {}

  ReadResult Read() const override;
  TResult<void> Write(const std::string& password) const override;

 private:
  QString service_;
};
