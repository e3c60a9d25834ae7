#pragma once

#include <QString>
#include <string>

// Where the window keeps the password between runs.
class TPasswordStore {
 public:
  virtual ~TPasswordStore() = default;

  struct ReadResult {
    bool found = false;    // the store holds a password
    bool failed = false;   // the store could not be read: whether it holds one is unknown
    std::string password;  // its bytes, when found
    QString error;         // why the store could not be read, when failed
  };
  [[nodiscard]] virtual ReadResult Read() const = 0;

  // Files the password; an empty one removes the entry. Returns the error
  // text, empty on success.
  [[nodiscard]] virtual QString Write(const std::string& password) const = 0;
};

// The password in the platform's per-user protected store (Secret Service on
// Linux, Credential Manager on Windows), filed under the program's name. The
// calls wait for the store, which answers locally and quickly, and handle no
// event of the calling thread meanwhile.
class TCredentialStore final : public TPasswordStore {
 public:
  explicit TCredentialStore(QString service) : service_(std::move(service)) {}

  [[nodiscard]] ReadResult Read() const override;
  [[nodiscard]] QString Write(const std::string& password) const override;

 private:
  QString service_;
};
