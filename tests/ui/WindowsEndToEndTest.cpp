// The Windows client under Wine against the Linux sample server on this
// machine (tests/windows/end-to-end.sh starts it and names its port): a
// channel pick reaches the player with the stream URL the server gave, and
// closing the window asks the server to stop (the script checks its log).
#include <asio.hpp>
#include <cstdlib>
#include <string>

#include "tests/fixtures/LoopbackPort.h"
#include "tests/ui/PlayerWindowFixture.h"

namespace {

// The first bytes of the body at `url` ("http://127.0.0.1:PORT/..."), at
// most `count` of them; empty when the server gives none.
std::string FirstBodyBytes(const std::string& url, size_t count) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return {};
  const size_t slash = url.find('/', prefix.size());
  const std::string port = url.substr(prefix.size(), slash - prefix.size());
  const std::string target = slash == std::string::npos ? "/" : url.substr(slash);
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.connect({asio::ip::make_address("127.0.0.1"), uint16_t(std::stoi(port))}, error);
  if (error) return {};
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(socket, asio::buffer(request), error);
  std::string received;
  char chunk[4096];
  for (;;) {
    const size_t headEnd = received.find("\r\n\r\n");
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + count) {
      return received.substr(headEnd + 4, count);
    }
    const size_t n = socket.read_some(asio::buffer(chunk), error);
    if (error) return {};
    received.append(chunk, n);
  }
}

class WindowsEndToEndTest : public PlayerWindowTest {};

TEST_F(WindowsEndToEndTest, ChannelPickPlaysTheServersStreamAndClosingStops) {
  const char* port = std::getenv("TAVELIN_EXTERNAL_SERVER_PORT");
  if (!port) GTEST_SKIP() << "run by tests/windows/end-to-end.sh with the sample server";
  TMainForm& f = StartWith(uint16_t(std::atoi(port)), FreeLoopbackPort(), 1, true);
  ASSERT_GT(C().ListBox2->Count(), 0) << "the channel list of the sample server";

  C().ListBox2->SetItemIndex(0);
  f.ListBox2Click(C().ListBox2);
  const auto player = WaitForPlayer(1);
  ASSERT_TRUE(player && player->readyPort);
  ASSERT_FALSE(player->args.empty());
  const std::string url = player->args[0];
  EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::string(port) + "/", 0), 0u) << url;
  // The URL is the server's own: it streams MPEG-TS from there.
  const std::string packet = FirstBodyBytes(url, 188);
  ASSERT_EQ(packet.size(), 188u) << url;
  EXPECT_EQ(packet[0], '\x47') << "an MPEG-TS packet's sync byte";
  WaitIdle();

  f.close();  // held back until the server has answered the stop request
  ASSERT_TRUE(WaitUntil([&] { return !f.isVisible(); }, std::chrono::seconds(10)));
}

}  // namespace
