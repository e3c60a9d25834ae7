// GET round trips on a kept loopback connection: THttpClient beside libcurl's
// easy interface (one reused handle, so it keeps its connection too), both
// against the same scripted server in the same run. Also the reply reader
// alone, on bytes in memory.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "protocol/ByteSource.h"
#include "protocol/HttpClient.h"
#include "protocol/HttpReply.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

// A stream URL as the polls get it: a short body.
const std::string kBody = "http://127.0.0.1:40002/stream.ts";

// Both GET benchmarks share this server. It is made on the first call and never deleted, so it
// stays up until the process ends.
TScriptedServer& Server() {
  static TScriptedServer* server = [] {
    auto* s = new TScriptedServer;
    s->SetRecording(false);
    const TScriptedServer::Action reply = TScriptedServer::Action::Ok(kBody);
    // The handler keeps its own copy of the reply, because the local one is gone once this lambda
    // returns.
    s->SetHandler([reply](const TScriptedServer::Request&) { return reply; });
    return s;
  }();
  return *server;
}

void ThttpClientGet(benchmark::State& state) {
  const std::string url = Server().BaseUrl() + "GetStreamURL";
  // The server outlives each run, so only the difference from this starting count belongs to this
  // run.
  const int connectionsBefore = Server().Connections();
  {
    THttpClient client;
    client.SetBasicAuthentication("user", "pass");
    for (auto _ : state) {
      std::string body = client.Get(url);
      // The check is inside the timed loop here and in CurlGet, so both sides pay for the same
      // comparison.
      if (body != kBody) state.SkipWithError("wrong body");
      benchmark::DoNotOptimize(body);
    }
  }
  state.counters["connections"] = Server().Connections() - connectionsBefore;
}
// Wall time, because a round trip is largely waiting on the socket, which CPU time would leave
// out.
BENCHMARK(ThttpClientGet)->Name("THttpClient/Get")->UseRealTime();

// libcurl may hand over one body in several pieces, so each is appended. Returning anything but
// the full byte count makes libcurl abort the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

void CurlGet(benchmark::State& state) {
  const std::string url = Server().BaseUrl() + "GetStreamURL";
  const int connectionsBefore = Server().Connections();
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(curl, CURLOPT_USERPWD, "user:pass");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    // AppendBody only adds, so without this the second reply would follow the first and the
    // comparison would fail.
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK || body != kBody) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(body);
  }
  curl_easy_cleanup(curl);
  state.counters["connections"] = Server().Connections() - connectionsBefore;
}
BENCHMARK(CurlGet)->Name("libcurl/Get")->UseRealTime();

// Serves the same bytes in an endless loop. They must not be empty, since the offset is taken
// modulo their size.
class TRepeatSource final : public TByteSource {
 public:
  explicit TRepeatSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadSome(char* data, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size() - offset_);
    std::memcpy(data, bytes_.data() + offset_, count);
    // With 96 bytes and reads of 64, the first returns 64, the second the remaining 32, and the
    // offset is back at 0.
    offset_ = (offset_ + count) % bytes_.size();
    return count;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

void ReadReply(benchmark::State& state, const std::string& reply) {
  TRepeatSource source(reply);
  // One reader serves all iterations, so each Read has to take up where the previous reply ended.
  THttpReplyReader reader(source);
  for (auto _ : state) {
    THttpReply parsed = reader.Read();
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK_CAPTURE(ReadReply, ContentLength,
                  "HTTP/1.1 200 OK\r\nServer: tv\r\nContent-Type: text/plain\r\nContent-Length: " +
                      std::to_string(kBody.size()) + "\r\n\r\n" + kBody);
// Chunk sizes are hexadecimal: two chunks of 10 carry 16 bytes each, 32 in all, the same body
// length as in the ContentLength case.
BENCHMARK_CAPTURE(ReadReply, Chunked,
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n"
                  "10\r\n0123456789abcdef\r\n0\r\n\r\n");

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
