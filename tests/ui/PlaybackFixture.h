#pragma once

// A window set up to play: a scripted server that answers by request target
// and serves stream URLs, and the stand-in player as the player, logging what
// it receives.
#include <csignal>

#include "server/ListBox.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"
#include "tests/ui/MainFormFixture.h"

class PlaybackTest : public MainFormTest {
 public:
  using Action = TScriptedServer::Action;

  void SetUp() override {
    MainFormTest::SetUp();
    rcPort_ = FreeLoopbackPort();
    server_.AnswerByTarget({
        {"/GetFileList?dir=-1", Action::Ok("..\f/sub\frec1.ts\frec2.ts")},
        {"/GetChannelList?space=0", Action::Ok("NHK\fETV\fNTV")},
        {"/GetChannelList?space=1", Action::Ok("BS1\fBS2")},
        {"/PlayTV?channel=1&quality=0", Action::Ok("OK")},
        {"/PlayTV?channel=2&quality=0", Action::Ok("OK")},
        {"/GetFileLength?file=2", Action::Ok("3600")},
        {"/PlayFile?file=2&quality=0&starttime=0", Action::Ok("OK")},
        {"/GetStreamURL", Action::Ok(StreamUrl())},
    });
  }

 protected:
  void TearDown() override {
    MainFormTest::TearDown();
    // Players left running by a test end here.
    for (const TStandInRun& run : log_.Runs()) {
      if (run.readyPort && !run.exit) ::kill(pid_t(run.pid), SIGKILL);
    }
  }

 protected:
  [[nodiscard]] std::string StreamUrl() const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/stream.ts";
  }

  TMainForm& StartOn(int page, const std::string& extra = "",
                     const std::string& player = StandInPlayerPath()) {
    WriteServerSettings("127.0.0.1", server_.Port(), player, page, rcPort_, extra);
    TMainForm& f = Start();
    WaitIdle();
    return f;
  }

  // The user picks a row.
  void Pick(TListBox* list, int row) {
    list->SetItemIndex(row);
    if (list == C().ListBox1) {
      form_->ListBox1Click(list);
    } else {
      form_->ListBox2Click(list);
    }
  }

  // Waits until `count` players have been started and the last one listens.
  std::optional<TStandInRun> WaitForPlayer(size_t count) {
    std::optional<TStandInRun> last;
    WaitUntil(
        [&] {
          const auto runs = log_.Runs();
          if (runs.size() < count) return false;
          last = runs[count - 1];
          return last->readyPort.has_value() || last->exit.has_value();
        },
        std::chrono::seconds(20));
    return last;
  }

  [[nodiscard]] std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& r : server_.Requests()) targets.push_back(r.Target());
    return targets;
  }
  // The requests after the listing that start-up made.
  [[nodiscard]] std::vector<std::string> TargetsAfter(size_t skip) const {
    auto all = Targets();
    return std::vector<std::string>(all.begin() + std::min(skip, all.size()), all.end());
  }

  TScriptedServer server_;
  uint16_t rcPort_ = 0;
  TStandInLog log_;
};
