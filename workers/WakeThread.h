#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/Thread.h"

class TWolSender;

// How long the wait for a sleeping server lasts and how it asks.
struct TWakeTimes {
  std::chrono::milliseconds limit{120000};   // the whole wait, from its start
  std::chrono::milliseconds interval{2000};  // from one try to the next
  std::chrono::milliseconds connect{3000};   // a try nothing answers fails after this
};

// Where the wait sends its Wake-on-LAN packets and which server it asks.
struct TWakeTarget {
  std::string macText;  // the MAC address as the user typed it
  bool broadcast = true;
  std::string wolHost;  // where the packets go unless broadcast
  int32_t wolPort = 9;
  int packets = 3;  // sent a second apart from the start; 0: none
  std::string serverHost;
  uint16_t serverPort = 0;
};

// What the wait reports to the window, on the UI thread.
class IWakeHost {
 public:
  // The wait is over: the server took a connection (`answered`), or the
  // wait's time ran out first.
  virtual void WakeEnded(bool answered) = 0;

 protected:
  ~IWakeHost() = default;
};

// Wakes a sleeping server and waits until it answers, on a thread of its
// own: sends the Wake-on-LAN packets a second apart, then tries to connect
// to the server, one interval after the start (or once the last packet has
// gone, if that is later) and every interval after that (at once when a try
// took longer), until a connection is taken or the limit has passed. It holds nothing of the
// window; terminated, it ends within a second and reports nothing, also
// while it looks a name up (the server's, or the packets' host): it leaves
// a lookup that does not end in time to finish without it (LookUpIPv4).
class TWakeThread : public TThread {
 public:
  // `sender`, whose socket is already open, sends the packets; none: none
  // are sent.
  TWakeThread(IWakeHost& host, std::unique_ptr<TWolSender> sender, TWakeTarget target,
              TWakeTimes times);
  ~TWakeThread() override;

 protected:
  void Execute() override;

 private:
  using TClock = std::chrono::steady_clock;
  // One try: whether the server takes a connection within `timeout`.
  [[nodiscard]] bool Answers(std::chrono::milliseconds timeout);
  void SendPacket();
  // Waits until `until` in short slices; false when terminated meanwhile.
  [[nodiscard]] bool SleepUntil(TClock::time_point until) const;
  void Report(bool answered);

  IWakeHost& FHost;
  std::unique_ptr<TWolSender> FSender;
  TWakeTarget FTarget;
  TWakeTimes FTimes;
};
