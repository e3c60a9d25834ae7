#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wol/MagicPacket.h"
#include "wol/WolSender.h"

#ifndef _WIN32
#include "tests/fixtures/NoFreeDescriptor.h"
#endif

// The sender through the system's sockets (Winsock on Windows), sending only
// to 127.0.0.1: a broadcast leaves the machine, so those are sent only inside
// a private network namespace, by the window's tests on Linux.

namespace {

// A UDP socket on 127.0.0.1 that the packets are sent to.
class WolSenderTest : public ::testing::Test {
 protected:
  [[nodiscard]] int32_t Port() const { return receiver_.local_endpoint().port(); }

  // The next datagram, whole; blocks until one arrives.
  std::vector<uint8_t> Receive() {
    std::array<uint8_t, 2048> buffer{};
    const std::size_t n = receiver_.receive(asio::buffer(buffer));
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)};
  }

  // A sender whose socket is open; the test fails when none can be opened.
  static std::unique_ptr<TWolSender> Open() {
    TResult<std::unique_ptr<TWolSender>> sender = TWolSender::Open();
    EXPECT_TRUE(sender) << sender.Error();
    return sender ? std::move(sender.Value()) : nullptr;
  }

  static std::vector<uint8_t> Expected(const TMacAddress& mac) {
    const TMagicPacket packet = MakeMagicPacket(mac);
    return {packet.begin(), packet.end()};
  }

  asio::io_context io_;
  asio::ip::udp::socket receiver_{io_, {asio::ip::address_v4::loopback(), 0}};
};

TEST_F(WolSenderTest, SendsOneMagicPacketToTheHostAndPort) {
  const std::unique_ptr<TWolSender> sender = Open();
  ASSERT_TRUE(sender);
  const TResult<void> result = sender->Send("00-1A-2b-3C-fe-FF", false, "127.0.0.1", Port());
  ASSERT_TRUE(result.Ok()) << result.Error();
  EXPECT_TRUE(result.Error().empty());
  EXPECT_EQ(Receive(), Expected({0x00, 0x1A, 0x2B, 0x3C, 0xFE, 0xFF}));
}

// Each failure is told and sends nothing: the first datagram to arrive
// afterwards is the one good packet sent last.
TEST_F(WolSenderTest, FailuresSayWhyAndSendNothing) {
  struct TCase {
    const char* name;
    std::string_view mac;
    std::string_view host;
    int32_t port;  // 0 stands for the receiver's port
  };
  using namespace std::string_view_literals;
  const TCase cases[] = {
      {"MAC text that does not parse", "00-11-22-33-44", "127.0.0.1", 0},
      {"MAC group that is no number", "00-11-22-33-44-GG", "127.0.0.1", 0},
      {"no host", "00-11-22-33-44-55", "", 0},
      {"NUL byte in the host", "00-11-22-33-44-55", "127.0.0.1\0x"sv, 0},
      {"port 0", "00-11-22-33-44-55", "127.0.0.1", -1},
      {"port above 65535", "00-11-22-33-44-55", "127.0.0.1", 65536 + Port()},
  };
  const std::unique_ptr<TWolSender> sender = Open();
  ASSERT_TRUE(sender);
  for (const TCase& c : cases) {
    const int32_t port = c.port == 0 ? Port() : (c.port < 0 ? 0 : c.port);
    const TResult<void> result = sender->Send(c.mac, false, c.host, port);
    EXPECT_FALSE(result.Ok()) << c.name;
    EXPECT_FALSE(result.Error().empty()) << c.name;
  }
  ASSERT_TRUE(sender->Send("01:02:03:04:05:06", false, "127.0.0.1", Port()).Ok());
  EXPECT_EQ(Receive(), Expected({1, 2, 3, 4, 5, 6}));
}

#ifndef _WIN32
// With no descriptor left the socket cannot be opened: the result says so,
// and nothing is thrown. With descriptors to spare again the next one opens.
TEST(WolSenderOpenTest, NoDescriptorLeftIsToldInTheResult) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' own checks open descriptors and fail without them";
  }
  TNoFreeDescriptor noFreeDescriptor;
  ASSERT_TRUE(noFreeDescriptor.Active());
  const TResult<std::unique_ptr<TWolSender>> refused = TWolSender::Open();
  noFreeDescriptor.End();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.Error().find("Cannot open a UDP socket: "), std::string::npos)
      << refused.Error();
  EXPECT_TRUE(TWolSender::Open());
}
#endif

}  // namespace
