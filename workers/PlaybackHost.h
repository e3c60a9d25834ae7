#pragma once

#include <cstdint>
#include <string>

#include "workers/RequestHost.h"

// What a stream start worker reports to the window once the server has given
// the stream's URL.
class IStreamHost : public IRequestHost {
 public:
  // The position bar goes to 0, takes `maximum` as its range (a maximum
  // below 0 leaves the range as it is), then shows `position`: the stream
  // starts there.
  virtual void ResetTrackBar(int32_t maximum, int32_t position) = 0;
  // The stream about to start resumes a recording at `from` seconds.
  virtual void Resuming(int32_t from) = 0;
  // Starts the player on the stream: `playerUrl` is the server's stream URL
  // with the login put in, an http or https URL.
  virtual void StartPlayer(const std::string& playerUrl) = 0;

 protected:
  ~IStreamHost() = default;
};

// What the player thread asks of the window, on the UI thread.
class IPlayerHost {
 public:
  // The player ended by itself, or could not be started.
  virtual void PlayerExited() = 0;
  // Whether the window is still the active window; when it is not, it is
  // raised and activated.
  virtual bool BringToFront() = 0;

 protected:
  ~IPlayerHost() = default;
};
