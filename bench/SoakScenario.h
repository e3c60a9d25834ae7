#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TListBox;
class TRawConnection;
class TSoakWorld;

// What the run has done so far, and what went wrong on the way.
struct TSoakTally {
  long rounds = 0;
  long picks = 0;        // channels and recordings, each starting a player
  long seeks = 0;        // drags of the position bar and seek buttons
  long pageChanges = 0;  // to a channel page and back to the File page
  long folderWalks = 0;  // into the folder and back out
  long stops = 0;        // closes of the window, each asking the server to stop
  long streamsWatched = 0;
  std::vector<std::string> faults;  // each with the minute and second it came
};

// The user of the long run, one step at a time: on the File page into the
// folder, a recording there, a drag of the position bar, a seek button, back
// out, the recording at the top; then each channel page and a channel on it.
// Each pick and seek waits for the new player to listen, then watches its
// stream for a moment as a player would (the stand-in plays nothing), and
// leaves the connection open until the next player takes over.
class TSoakScenario {
 public:
  using Clock = std::chrono::steady_clock;

  TSoakScenario(TSoakWorld& world, Clock::time_point start);
  ~TSoakScenario();
  TSoakScenario(const TSoakScenario&) = delete;
  TSoakScenario& operator=(const TSoakScenario&) = delete;

  // Runs the next step of the round.
  void Step();
  // Whether the next step starts a round (the window then shows the top of
  // the File list or a channel page).
  [[nodiscard]] bool AtRoundStart() const;
  // The user closes the window, which asks the server to stop; when `reopen`,
  // starts the program again.
  void CloseWindow(bool reopen);

  [[nodiscard]] const TSoakTally& Tally() const { return tally_; }

 private:
  void Fault(const std::string& what);
  void ShowPage(int page);
  void WalkIntoFolder();
  void WalkOut();
  void PickFile(bool inFolder);
  void PickChannel(int page);
  void DragBar();
  void PressSeekButton();
  // Runs `act`, which must start a player, and watches the new player's stream.
  void ExpectPlayer(const std::function<void()>& act, const std::string& what);
  void Watch(const std::string& url);
  bool WaitIdle();

  // Which round this is: it chooses the rows, the seek and the drag's end.
  [[nodiscard]] size_t Round() const { return step_ / kStepsPerRound; }

  static constexpr size_t kStepsPerRound = 9;
  TSoakWorld& world_;
  const Clock::time_point start_;
  size_t step_ = 0;
  std::unique_ptr<TRawConnection> watching_;
  TSoakTally tally_;
};
