#pragma once

#include <string>
#include <vector>

#include "support/Thread.h"

class IPlayerHost;

// Starts the player process and watches it. After the start it brings the
// window back to the front should the player have taken it, then waits for
// the player to end, without limit. A player that ends by itself, or cannot
// be started, is reported to the window; one that the window stopped (this
// thread terminated) is not, and then the thread touches nothing of the
// window any more. Terminated or not, the thread waits for the player: on
// Linux the player ends with the thread that started it, this one, so it
// runs as long as the player does, or until this program ends.
class TRunVLCThread : public TThread {
 public:
  TRunVLCThread(IPlayerHost& host, std::string path, std::vector<std::string> params);

 protected:
  void Execute() override;

 private:
  // Brings the window back to the front for the first seconds of the player.
  void KeepWindowInFront();
  // Runs `PlayerExited` on the UI thread unless the window has stopped this player.
  void ReportExit();

  IPlayerHost& FHost;
  std::string FPath;
  std::vector<std::string> FParams;
};
