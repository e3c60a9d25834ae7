// The steps of the long run that start a player: the seeks, the watching of
// each new player's stream, and the close of the window, which ends both.
#include <QPushButton>
#include <optional>

#include "app/MainFrm.h"
#include "bench/SoakScenario.h"
#include "bench/SoakWorld.h"
#include "tests/fixtures/RawHttp.h"
#include "tests/ui/SliderDrag.h"
#include "tests/ui/UiTestSupport.h"
#include "ui_MainFrm.h"

using namespace std::chrono_literals;

namespace {

// How long each new player plays before the user goes on.
constexpr auto kWatchTime = 2s;

}  // namespace

void TSoakScenario::DragBar() {
  TMainForm& form = world_.Form();
  QSlider* bar = form.Controls()->TrackBar1;
  if (bar->maximum() == 0) return Fault("no recording to drag the bar of");
  // From a quarter to half of the bar, a different place each round.
  const int x = bar->width() * int(25 + 5 * (Round() % 6)) / 100;
  ExpectPlayer(
      [&] {
        TSliderDrag drag(form, *bar);
        drag.Press();
        drag.MoveTo(x);
        drag.Release();
      },
      "a drag of the position bar");
  ++tally_.seeks;
}

void TSoakScenario::PressSeekButton() {
  Ui::TMainForm& c = *world_.Form().Controls();
  if (c.TrackBar1->maximum() == 0) return Fault("no recording to seek in");
  // "-15" and "+30" in turn: after the drag both land inside the recording.
  QPushButton* button = Round() % 2 == 0 ? c.Button5 : c.Button7;
  ExpectPlayer([&] { button->click(); }, "a seek button");
  ++tally_.seeks;
}

void TSoakScenario::ExpectPlayer(const std::function<void()>& act, const std::string& what) {
  // The player that watched goes as the user acts.
  watching_.reset();
  const TStandInLog& log = world_.PlayerLog();
  const size_t before = log.Runs().size();
  act();
  std::optional<TStandInRun> player;
  WaitUntil(
      [&] {
        const std::vector<TStandInRun> runs = log.Runs();
        if (runs.size() <= before) return false;
        player = runs.back();
        return player->readyPort || player->exit;
      },
      20s);
  if (!player || !player->readyPort || player->args.empty()) {
    return Fault("no player listened after " + what);
  }
  Watch(player->args.front());
  WaitIdle();
  // The user watches a moment before the next step.
  Pump(kWatchTime);
}

void TSoakScenario::Watch(const std::string& url) {
  const std::string base = "http://127.0.0.1:" + std::to_string(world_.ServerPort()) + "/";
  if (url.rfind(base, 0) != 0) return Fault("a stream URL of another server: " + url);
  try {
    auto connection = std::make_unique<TRawConnection>(world_.ServerPort());
    connection->Send("GET /" + url.substr(base.size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const TRawReply head = connection->ReadHead();
    if (head.status != 200) return Fault("the stream answered " + std::to_string(head.status));
    // The first MPEG-TS packets; then the connection stays as a player's would.
    (void)connection->ReadBytes(188 * 4);
    watching_ = std::move(connection);
    ++tally_.streamsWatched;
  } catch (const std::exception& e) {
    Fault(std::string("the stream was not served: ") + e.what());
  }
}

void TSoakScenario::CloseWindow(bool reopen) {
  watching_.reset();
  const long stopsBefore = world_.StopRequests();
  const std::vector<TStandInRun> players = world_.PlayerLog().Runs();
  TMainForm& form = world_.Form();
  form.close();  // held back until the server has been asked to stop
  if (!WaitUntil([&] { return !form.isVisible(); }, 15s)) Fault("the window did not close");
  world_.DropWindow();
  ++tally_.stops;
  for (const TStandInRun& player : players) {
    if (!player.exit && !world_.PlayerLog().WaitExit(player.pid)) {
      Fault("a player outlived its window");
    }
  }
  world_.ReadServerLog();
  if (world_.StopRequests() == stopsBefore) Fault("no stop request reached the server");
  if (!WaitUntil([&] { return world_.LiveEncoders() == 0; }, 10s)) {
    Fault("the server's ffmpeg still ran 10 s after the stop");
  }
  if (reopen && !world_.OpenWindow()) Fault("the new window's first list did not come");
}
