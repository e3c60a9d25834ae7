#include "sample-server/Cp932Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

// Length of the UTF-8 sequence that `lead` starts: 1 for a byte that starts
// none, so that a bad byte is skipped alone.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

class TIconv {
 public:
  TIconv() : cd_(::iconv_open("CP932", "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("this C library cannot convert to code page 932");
    }
  }
  ~TIconv() { ::iconv_close(cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  [[nodiscard]] iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  // One descriptor per thread: a descriptor keeps state between calls.
  thread_local TIconv converter;
  ::iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);

  std::string out;
  out.reserve(utf8.size());
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = ::iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ: a character without a code point in 932, or bad UTF-8.
    // EINVAL: a sequence cut short at the end. Either way one '?' stands in.
    out.push_back('?');
    const size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), inLeft);
    // A sequence whose continuation bytes are wrong loses only its lead byte.
    size_t taken = 1;
    while (taken < skip && (static_cast<unsigned char>(in[taken]) & 0xC0) == 0x80) ++taken;
    in += taken;
    inLeft -= taken;
    ::iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}
