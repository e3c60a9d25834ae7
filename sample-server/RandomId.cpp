/*
 * Fills a buffer with random bytes through one loop that serves both sources, then spells it as
 * hex. Only ENOSYS from getrandom leads on to /dev/urandom; errors travel in errno until they are
 * thrown.
 */
#include "sample-server/RandomId.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace {

// Fills `out` from `fd` or getrandom (fd -1); false on a failure other than
// an interruption, with errno set.
bool Fill(std::vector<unsigned char>& out, int fd) {
  // A call may give fewer bytes than asked for, so each pass goes on where the last one ended.
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = fd < 0 ? ::getrandom(out.data() + done, out.size() - done, 0)
                             : ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // read gives 0 at end of file without setting errno, which the caller reports.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void FillFromUrandom(std::vector<unsigned char>& out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open /dev/urandom");
  const bool filled = Fill(out, fd);
  // Kept here because close may change errno.
  const int error = errno;
  ::close(fd);
  if (!filled) throw std::system_error(error, std::generic_category(), "read /dev/urandom");
}

}  // namespace

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (!Fill(random, -1)) {
    if (errno != ENOSYS) throw std::system_error(errno, std::generic_category(), "getrandom");
    FillFromUrandom(random);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (const unsigned char byte : random) {
    // High half first: 0x4F gives "4f".
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xF]);
  }
  return hex;
}
