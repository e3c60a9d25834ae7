#pragma once

// A window whose player is the stand-in, which logs what it receives; the
// players a test leaves running end with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/ProcessControl.h"
#include "tests/fixtures/StandInLog.h"
#include "tests/ui/MainFormFixture.h"

// What the player is told to end with on this system: VLC on Linux closes
// only the remote-control connection on "quit".
#ifdef _WIN32
inline const std::string kPlayerEndLine = "quit\r\n";
#else
inline const std::string kPlayerEndLine = "shutdown\r\n";
#endif

// The player's arguments after the stream URL: the remote control on
// 127.0.0.1:`rcPort` (VLC on Linux refuses "--rc-quiet").
inline std::vector<std::string> RemoteControlArgs(uint16_t rcPort) {
  std::vector<std::string> args{"--extraintf=rc"};
#ifdef _WIN32
  args.emplace_back("--rc-quiet");
#endif
  args.push_back("--rc-host=127.0.0.1:" + std::to_string(rcPort));
  return args;
}

class PlayerWindowTest : public MainFormTest {
 protected:
  void TearDown() override {
    MainFormTest::TearDown();
    // Players left running by a test end here, those that never got as far
    // as listening included: one that outlives the test holds the test
    // runner's output open, and the runner waits for it.
    for (const TStandInRun& run : log_.Runs()) {
      if (!run.exit) KillProcess(run.pid);
    }
  }

  // Starts the window on `page` against the server on 127.0.0.1:`port`, with
  // the player's remote control on `rcPort`, shown when `show`; waits until
  // its first request has ended.
  TMainForm& StartWith(uint16_t port, uint16_t rcPort, int page, bool show,
                       const std::string& extra = "",
                       const std::string& player = StandInPlayerPath()) {
    WriteServerSettings("127.0.0.1", port, player, page, rcPort, extra);
    TMainForm& f = Start();
    if (show) f.show();
    WaitIdle();
    return f;
  }

  // Waits until `count` players have been started and the last one listens.
  std::optional<TStandInRun> WaitForPlayer(size_t count) {
    std::optional<TStandInRun> last;
    WaitUntil(
        [&] {
          const auto runs = log_.Runs();
          if (runs.size() < count) return false;
          last = runs[count - 1];
          return last->Listening() || last->exit.has_value();
        },
        std::chrono::seconds(20));
    return last;
  }

  TStandInLog log_;
};
