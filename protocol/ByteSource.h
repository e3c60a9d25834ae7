#pragma once

#include <cstddef>

// Where the reply reader takes its bytes from: the connection's socket in the
// client, plain memory in the tests and the fuzzer.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Reads at least one and at most `size` bytes into `data`, waiting for them
  // as long as it takes; 0 means the stream has ended. Throws THttpError when
  // the stream breaks.
  [[nodiscard]] virtual std::size_t ReadSome(char* data, std::size_t size) = 0;
};
