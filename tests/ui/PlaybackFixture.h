#pragma once

// A window set up to play: a scripted server that answers by request target
// and serves stream URLs, and the stand-in player as the player.

#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/PlayerWindowFixture.h"
#include "widgets/ListBox.h"

class PlaybackTest : public PlayerWindowTest {
 public:
  using Action = TScriptedServer::Action;

  void SetUp() override {
    PlayerWindowTest::SetUp();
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
  [[nodiscard]] std::string StreamUrl() const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/stream.ts";
  }

  TMainForm& StartOn(int page, const std::string& extra = "",
                     const std::string& player = StandInPlayerPath()) {
    return StartWith(server_.Port(), rcPort_, page, false, extra, player);
  }

  // The user picks a row.
  void Pick(TListBox* list, int row) {
    list->SetItemIndex(row);
    emit list->Click();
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
};
