// The "WOL" button, driven through the real window. Every test runs in a
// network namespace of its own (made by the test, checked before anything is
// sent) and receives the real datagram there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "tests/fixtures/HeldNameServer.h"
#include "tests/fixtures/NoFreeDescriptor.h"
#include "tests/fixtures/PrivateNetwork.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/MainFormFixture.h"
#include "tests/ui/ProcessCounts.h"

namespace {

constexpr int kHttpPort = 40001;  // the server port of the default settings

// One datagram as it arrived: its bytes and the address it was sent to.
struct Datagram {
  std::string bytes;
  std::string destination;
};

// A UDP socket on 0.0.0.0:port that also tells each datagram's destination
// address, so a broadcast is told apart from a datagram sent straight to us.
class Receiver {
 public:
  explicit Receiver(int port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  }
  ~Receiver() {
    if (fd_ >= 0) close(fd_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  [[nodiscard]] bool Bound() const { return bound_; }

  // The next datagram, waiting up to `timeoutMs` for it.
  std::optional<Datagram> Next(int timeoutMs = 5000) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    char data[2048];
    alignas(cmsghdr) char control[256];
    iovec io{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, 0);
    if (n < 0) return std::nullopt;
    Datagram d{std::string(data, size_t(n)), {}};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        d.destination = text;
      }
    }
    return d;
  }

  // True when nothing came before a marker the test sends itself, nor soon
  // after it.
  [[nodiscard]] bool NothingArrived() const {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool markerSent =
        sendto(s, "marker", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 6;
    close(s);
    if (!markerSent) return false;
    const auto first = Next();
    return first && first->bytes == "marker" && !Next(100);
  }

 private:
  int port_;
  int fd_ = -1;
  bool bound_ = false;
};

std::string MagicPacketFor(const std::string& mac) {
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet += mac;
  return packet;
}

const std::string kMac = std::string("\x00\x11\x22\x33\x44\x55", 6);

class WolButtonTest : public MainFormTest {
 protected:
  void TearDown() override {
    MainFormTest::TearDown();
    network_.reset();  // after the window, whose threads may still use it
  }

  // Moves this (the UI) thread into a network of its own; false when none
  // can be made here, with the reason in `why`.
  bool EnterPrivateNetwork(TPrivateNetwork::Links links, std::string& why) {
    network_ = std::make_unique<TPrivateNetwork>(links);
    why = network_->Error();
    return network_->Ready();
  }

  // A window on the default settings but an empty host, so it asks no server
  // for anything at start-up, with the Wake-on-LAN boxes filled in. The wait
  // for the server after a click is off: these tests are about the packet
  // (WakeWaitTest has the wait).
  TMainForm& StartWith(const QString& mac, const QString& port, bool broadcast,
                       const QString& host) {
    WriteSettings("[System]\r\nHost=\r\n[Wake]\r\nWaitForServer=0\r\n");
    TMainForm& f = Start();
    C().Edit6->setText(mac);
    C().Edit7->setText(port);
    C().CheckBox1->setChecked(broadcast);
    C().Edit1->setText(host);
    return f;
  }

  // Clicks "WOL" and checks that nothing marks the click, sent or not.
  void ClickQuietly(TMainForm& f) {
    const QString status = f.Session().status.Text();
    C().Button9->click();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    EXPECT_EQ(f.Session().status.Text(), status);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }

  std::unique_ptr<TPrivateNetwork> network_;
};

#define ENTER_PRIVATE_NETWORK(links)                           \
  do {                                                         \
    std::string why;                                           \
    if (!EnterPrivateNetwork(links, why)) GTEST_SKIP() << why; \
  } while (0)

// --- Where the packet goes -----------------------------------------------

struct TargetCase {
  const char* name;
  bool broadcast;
  const char* host;
  const char* destination;  // the address the datagram must arrive for
};

class WolButtonTargetTest : public WolButtonTest,
                            public ::testing::WithParamInterface<TargetCase> {};

TEST_P(WolButtonTargetTest, SendsOneMagicPacketToTheChosenAddress) {
  const TargetCase& c = GetParam();
  ENTER_PRIVATE_NETWORK(TPrivateNetwork::Links::TestLink);
  Receiver receiver(47009);
  ASSERT_TRUE(receiver.Bound());
  TMainForm& f = StartWith("00-11-22-33-44-55", "47009", c.broadcast, c.host);

  ClickQuietly(f);
  const auto datagram = receiver.Next();
  ASSERT_TRUE(datagram) << "no datagram arrived";
  EXPECT_EQ(datagram->bytes.size(), 102u);
  EXPECT_EQ(datagram->bytes, MagicPacketFor(kMac));
  EXPECT_EQ(datagram->destination, c.destination);
}

const TargetCase kTargets[] = {
    {"BroadcastWhateverTheHost", true, "127.0.0.1", "255.255.255.255"},
    {"BroadcastWithNoHost", true, "", "255.255.255.255"},
    {"BroadcastNeverLooksUpTheHost", true, "no-such-host.invalid", "255.255.255.255"},
    {"HostNameResolvedFirst", false, "localhost", "127.0.0.1"},
    {"DottedHost", false, "127.0.0.2", "127.0.0.2"},
    {"HostOnTheTestLink", false, "192.168.0.1", "192.168.0.1"},
};
INSTANTIATE_TEST_SUITE_P(Targets, WolButtonTargetTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Which port it goes to --------------------------------------------------

struct PortCase {
  const char* name;
  const char* text;
  int port;
};

class WolButtonPortTest : public WolButtonTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(WolButtonPortTest, SendsToTheWolPortOrFallsBackToTheHttpPort) {
  const PortCase& c = GetParam();
  ENTER_PRIVATE_NETWORK(TPrivateNetwork::Links::LoopbackOnly);
  Receiver wolPort(9);
  Receiver httpPort(kHttpPort);
  ASSERT_TRUE(wolPort.Bound() && httpPort.Bound());
  const Receiver& expected = c.port == 9 ? wolPort : httpPort;
  const Receiver& other = c.port == 9 ? httpPort : wolPort;
  TMainForm& f = StartWith("00:11:22:33:44:55", c.text, false, "127.0.0.1");
  ASSERT_EQ(f.Session().server.port, kHttpPort);

  ClickQuietly(f);
  const auto datagram = expected.Next();
  ASSERT_TRUE(datagram) << "nothing arrived on port " << c.port;
  EXPECT_EQ(datagram->bytes, MagicPacketFor(kMac));
  EXPECT_TRUE(other.NothingArrived());
}

const PortCase kPorts[] = {
    {"Nine", "9", 9},
    {"NineWithLeadingBlanks", "  9", 9},
    {"NineInHexadecimal", "$9", 9},
    {"Empty", "", kHttpPort},
    {"Zero", "0", kHttpPort},
    {"Negative", "-9", kHttpPort},
    {"AbovePortRange", "65536", kHttpPort},
    {"TrailingBlank", "9 ", kHttpPort},
    {"NoNumber", "wol", kHttpPort},
};
INSTANTIATE_TEST_SUITE_P(Ports, WolButtonPortTest, ::testing::ValuesIn(kPorts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Failures ---------------------------------------------------------------

struct QuietFailureCase {
  const char* name;
  const char* mac;
  const char* host;
};

class WolButtonQuietFailureTest : public WolButtonTest,
                                  public ::testing::WithParamInterface<QuietFailureCase> {};

// Nothing is sent and nothing is shown: no message, status text or cursor.
TEST_P(WolButtonQuietFailureTest, SendsNothingAndShowsNothing) {
  const QuietFailureCase& c = GetParam();
  // Loopback only: a name lookup fails at once instead of waiting for a
  // name server behind the test link.
  ENTER_PRIVATE_NETWORK(TPrivateNetwork::Links::LoopbackOnly);
  Receiver receiver(47009);
  ASSERT_TRUE(receiver.Bound());
  TMainForm& f = StartWith(c.mac, "47009", false, c.host);

  ClickQuietly(f);
  EXPECT_TRUE(receiver.NothingArrived());
}

const QuietFailureCase kQuietFailures[] = {
    {"MacWithFiveGroups", "00-11-22-33-44", "127.0.0.1"},
    {"MacGroupNotHexadecimal", "00-11-22-33-44-5G", "127.0.0.1"},
    {"EmptyMac", "", "127.0.0.1"},
    {"HostNameNotFound", "00-11-22-33-44-55", "no-such-host.invalid"},
    {"NoHost", "00-11-22-33-44-55", ""},
};
INSTANTIATE_TEST_SUITE_P(Failures, WolButtonQuietFailureTest, ::testing::ValuesIn(kQuietFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// --- While the host's name is looked up -----------------------------------

// The host is a name whose name server keeps the query: the window goes on
// at once, and the packet goes out when the answer comes, whatever the
// window did meanwhile.
constexpr const char* kSleepingHost = "sleeping-server.test.";
constexpr auto kActedOnAtOnce = std::chrono::milliseconds(100);

enum class TMeanwhile {
  ChangePage,   // the user changes the page
  CloseWindow,  // the user closes the window
};

struct LookupCase {
  const char* name;
  TMeanwhile meanwhile;
  bool answered;  // the name server answers at last; otherwise the lookup times out
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << c.name;
}

class WolButtonLookupTest : public WolButtonTest, public ::testing::WithParamInterface<LookupCase> {
 protected:
  void SetUp() override {
    // One try of four seconds for a query nobody answers. The system's lookup
    // reads this with /etc/resolv.conf at the process's first lookup: the
    // probe's, when the case runs in a process of its own, as under CTest.
    if (const char* options = std::getenv("RES_OPTIONS")) savedOptions_ = options;
    setenv("RES_OPTIONS", "timeout:4 attempts:1", 1);
    WolButtonTest::SetUp();
  }
  void TearDown() override {
    WolButtonTest::TearDown();
    if (savedOptions_) {
      setenv("RES_OPTIONS", savedOptions_->c_str(), 1);
    } else {
      unsetenv("RES_OPTIONS");
    }
  }

  // Behind the click, the user puts the server's address in the Host box and
  // changes the page; the page's request reaches the server at once, counted
  // from the moment the user's change joined the event queue.
  void ChangePageMeanwhile(const TScriptedServer& server) {
    const auto changed = std::chrono::steady_clock::now();
    QTimer::singleShot(0, form_.get(), [this] {
      C().Edit1->setText("127.0.0.1");
      C().PageControl1->setCurrentIndex(1);
    });
    std::optional<std::chrono::steady_clock::time_point> arrived;
    WaitUntil([&] {
      for (const auto& r : server.Requests()) {
        if (r.Target() == "/GetChannelList?space=0") arrived = r.at;
      }
      return arrived.has_value();
    });
    ASSERT_TRUE(arrived) << "the page's request never came";
    EXPECT_LT(*arrived - changed, kActedOnAtOnce);
  }

  // Behind the click, the user closes the window, which then goes.
  void CloseMeanwhile() {
    QTimer::singleShot(0, qApp, [this] {
      form_->close();
      Stop();
    });
    ASSERT_TRUE(WaitUntil([this] { return form_ == nullptr; }));
  }

  std::optional<std::string> savedOptions_;
};

TEST_P(WolButtonLookupTest, WindowGoesOnWhileTheHostIsLookedUp) {
  const LookupCase& c = GetParam();
  ENTER_PRIVATE_NETWORK(TPrivateNetwork::Links::LoopbackOnly);
  THeldNameServer names;
  if (!names.Ready()) GTEST_SKIP() << names.Error();
  if (const std::string why = names.Probe(); !why.empty()) GTEST_SKIP() << why;
  Receiver receiver(47009);
  ASSERT_TRUE(receiver.Bound());
  TScriptedServer server("127.0.0.1", kHttpPort);
  server.AnswerByTarget();
  StartWith("00-11-22-33-44-55", "47009", false, kSleepingHost);
  TLogCapture log;
  const int threads = ProcessCounts::Threads();

  // The click waits in the event queue ahead of what the user does next, as
  // the user's own input would.
  QTimer::singleShot(0, C().Button9, &QPushButton::click);
  if (c.meanwhile == TMeanwhile::ChangePage) {
    ChangePageMeanwhile(server);
  } else {
    CloseMeanwhile();
  }
  const std::optional<std::string> query = names.NextQuery(std::chrono::seconds(5));
  ASSERT_TRUE(query) << "the host was never looked up";
  EXPECT_EQ(*query, "sleeping-server.test");
  if (c.answered) {
    names.AnswerAll("127.0.0.3");
    const auto datagram = receiver.Next();
    ASSERT_TRUE(datagram) << "no packet: the lookup had ended before the answer came";
    EXPECT_EQ(datagram->bytes, MagicPacketFor(kMac));
    EXPECT_EQ(datagram->destination, "127.0.0.3");
  } else {
    // The lookup times out; the packet is dropped with a line in the log.
    const auto logged = [&] { return log.Lines().join('\n').contains("packet not sent"); };
    EXPECT_TRUE(WaitUntil(logged, std::chrono::seconds(30)));
    EXPECT_TRUE(receiver.NothingArrived());
  }
  // The sending thread has ended, or ends at once.
  EXPECT_TRUE(
      WaitUntil([&] { return ProcessCounts::Threads() <= threads; }, std::chrono::seconds(10)))
      << "threads " << threads << " -> " << ProcessCounts::Threads();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

const LookupCase kLookups[] = {
    {"PageChangeActedOnAtOnceThenSent", TMeanwhile::ChangePage, true},
    {"PageChangeActedOnAtOnceLookupTimesOut", TMeanwhile::ChangePage, false},
    {"WindowClosesAtOnceThenSent", TMeanwhile::CloseWindow, true},
    {"WindowClosesAtOnceLookupTimesOut", TMeanwhile::CloseWindow, false},
};
INSTANTIATE_TEST_SUITE_P(Lookups, WolButtonLookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of descriptors, the socket cannot be opened: that error, and only that
// one, reaches the user as the program's error message.
TEST_F(WolButtonTest, SocketThatCannotBeOpenedIsReportedToTheUser) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' own checks open descriptors and fail without them";
  }
  ENTER_PRIVATE_NETWORK(TPrivateNetwork::Links::LoopbackOnly);
  Receiver receiver(47009);
  ASSERT_TRUE(receiver.Bound());
  TMainForm& f = StartWith("00-11-22-33-44-55", "47009", false, "127.0.0.1");

  TNoFreeDescriptor noFreeDescriptor;
  ASSERT_TRUE(noFreeDescriptor.Active());
  f.Button9Click();
  noFreeDescriptor.End();

  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("UDP socket")) << errors_[0].toStdString();
  EXPECT_TRUE(receiver.NothingArrived());

  // With descriptors to spare the next click sends as usual.
  errors_.clear();
  ClickQuietly(f);
  EXPECT_TRUE(receiver.Next());
}

}  // namespace
