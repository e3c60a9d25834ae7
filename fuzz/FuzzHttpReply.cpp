// Feeds arbitrary bytes to the reply reader, handed out in pieces of a size
// chosen by the first byte, and takes the cookies of every reply it reads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/ByteSource.h"
#include "protocol/CookieJar.h"
#include "protocol/HttpError.h"
#include "protocol/HttpReply.h"

namespace {

class TFuzzSource final : public TByteSource {
 public:
  TFuzzSource(const uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::size_t ReadSome(char* out, std::size_t room) override {
    const std::size_t count = std::min({room, piece_, size_ - offset_});
    if (count > 0) std::memcpy(out, data_ + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = (data[0] & 0x80) ? std::size_t{1} << 20 : (data[0] & 0x7F) + 1u;
  TFuzzSource source(data + 1, size - 1, piece);
  THttpReplyReader reader(source);
  TCookieJar cookies;
  try {
    for (;;) {
      const THttpReply reply = reader.Read();
      if (reply.Succeeded() && (reply.status < 200 || reply.status > 299)) std::abort();
      if (!reply.Succeeded() && !reply.body.empty()) std::abort();
      if (reply.body.size() > size) std::abort();
      for (const THttpHeader& header : reply.headers) {
        if (header.name.size() > THttpReplyReader::kMaxLineLength) std::abort();
        if (header.Is("Set-Cookie")) cookies.Store("host", "/dir/page", header.value);
      }
      const std::string cookie = cookies.HeaderFor("host", "/dir/page");
      // Whatever a server sets can never break the request line it goes back in.
      if (cookie.find_first_of("\r\n") != std::string::npos) std::abort();
    }
  } catch (const THttpError&) {
    // Every stream ends here: at its end the next reply cannot be read.
  }
  if (reader.BytesReceived() > size - 1) std::abort();
  return 0;
}
