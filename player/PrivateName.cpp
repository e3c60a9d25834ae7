/*
 * Writes and recognises names made of a prefix, a process id, a dash, random hex digits and a
 * suffix. NewPrivateName and IsPrivateName must change together, or names made by one are no
 * longer known to the other.
 */
#include "player/PrivateName.h"

#include <cstdint>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::string_view kPrefix = "TavelinClient-";
constexpr std::size_t kRandomDigits = 16;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string RandomPart() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string text;
  while (text.size() < kRandomDigits) {
    uint32_t bits = random();
    // Each draw gives eight digits, lowest four bits first, so two draws fill the 16.
    for (int i = 0; i < 8 && text.size() < kRandomDigits; ++i, bits >>= 4) text += kHex[bits & 15];
  }
  return text;
}

long ThisProcessId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

}  // namespace

std::string NewPrivateName(std::string_view suffix) {
  std::string name(kPrefix);
  name += std::to_string(ThisProcessId());
  name += '-';
  name += RandomPart();
  name += suffix;
  return name;
}

bool IsPrivateName(std::string_view name, std::string_view suffix, long* pid) {
  if (!name.starts_with(kPrefix) || !name.ends_with(suffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(suffix.size());
  const std::size_t dash = name.find('-');
  // An id has one to ten digits and no leading zero, so 0 is refused too.
  if (dash == std::string_view::npos || dash == 0 || dash > 10 || name[0] == '0') return false;
  long long id = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  const std::string_view random = name.substr(dash + 1);
  // Ten digits reach at most 9999999999, which long long holds, so the range test can wait until
  // here.
  if (id > INT32_MAX || random.size() != kRandomDigits) return false;
  for (const char c : random) {
    if (!IsHexDigit(c)) return false;
  }
  // A refused name leaves the caller's pid untouched.
  if (pid != nullptr) *pid = static_cast<long>(id);
  return true;
}
