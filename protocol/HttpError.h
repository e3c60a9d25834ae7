#pragma once

#include <stdexcept>
#include <string>

// A request that failed: unreachable host, refused or broken connection, a
// reply that is not a success, a malformed URL, an over-long header line.
class THttpError : public std::runtime_error {
 public:
  // What kind of failure it was.
  enum class TKind {
    // Anything else, a server that answered badly included.
    Failed,
    // The server could not be reached: the connection was refused, the host
    // was unreachable, or nothing answered the connection attempt in time.
    // A server that sleeps fails so.
    Unreachable,
  };

  explicit THttpError(const std::string& what, TKind kind = TKind::Failed)
      : std::runtime_error(what), kind_(kind) {}

  [[nodiscard]] TKind Kind() const { return kind_; }
  [[nodiscard]] bool Unreachable() const { return kind_ == TKind::Unreachable; }

 private:
  TKind kind_;
};
