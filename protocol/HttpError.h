#pragma once

#include <stdexcept>

// A request that failed: unreachable host, refused or broken connection, a
// reply that is not a success, a malformed URL, an over-long header line.
class THttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
