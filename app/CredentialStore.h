#pragma once

#include <QString>
#include <string>

// The password in the platform's per-user protected store (Secret Service on
// Linux, Credential Manager on Windows), filed under the program's name. The
// calls wait for the store; it answers locally and quickly.
class TCredentialStore {
 public:
  explicit TCredentialStore(QString service) : service_(std::move(service)) {}

  struct ReadResult {
    bool found = false;    // the store holds a password
    std::string password;  // its bytes, when found
    QString error;         // why the store could not be read; empty when it could
  };
  [[nodiscard]] ReadResult Read() const;

  // Files the password; an empty one removes the entry. Returns the error
  // text, empty on success.
  [[nodiscard]] QString Write(const std::string& password) const;

 private:
  QString service_;
};
