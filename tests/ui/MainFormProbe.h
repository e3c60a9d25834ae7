/*
 * Gives code outside TMainForm direct read and write access to the window's fields, by holding a
 * reference to each. A write through the probe changes the window itself and runs none of its
 * update logic. The references hold only while the form exists, so take a new probe after a form
 * is replaced.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/MainFrm.h"

// The window state that tests and benchmarks read and set: each private field
// of TMainForm under its own name, in place, e.g. `Probe(f).FQuality = -1;`.
class TMainFormProbe {
 public:
  // Binds references and copies nothing, so a value read later through the same probe is the
  // field's current one.
  explicit TMainFormProbe(TMainForm& f)
      : FHost(f.FHost),
        FBaseURL(f.FBaseURL),
        FPort(f.FPort),
        FVLCPort(f.FVLCPort),
        FVLCPath(f.FVLCPath),
        FQuality(f.FQuality),
        FHttpThread(f.FHttpThread),
        FVLCThread(f.FVLCThread),
        FReloadFlags(f.FReloadFlags),
        FStreaming(f.FStreaming),
        FForceClose(f.FForceClose),
        FStartTime(f.FStartTime),
        FStartTick(f.FStartTick),
        FSeeking(f.FSeeking),
        FMouseButton(f.FMouseButton),
        FUsername(f.FUsername),
        FPassword(f.FPassword),
        FChannelLists(f.FChannelLists),
        FTickSource(f.FTickSource) {}

  std::string& FHost;
  std::string& FBaseURL;
  int32_t& FPort;
  int32_t& FVLCPort;
  std::string& FVLCPath;
  int32_t& FQuality;
  TThreadRef& FHttpThread;
  TThreadRef& FVLCThread;
  uint32_t& FReloadFlags;
  bool& FStreaming;
  bool& FForceClose;
  int32_t& FStartTime;
  uint32_t& FStartTick;
  bool& FSeeking;
  int32_t& FMouseButton;
  std::string& FUsername;
  std::string& FPassword;
  std::array<TListBox*, 3>& FChannelLists;
  std::function<uint32_t()>& FTickSource;
};

// Returned by value: the copy still refers to the form's fields, so writing through the temporary
// takes effect.
inline TMainFormProbe Probe(TMainForm& form) {
  return TMainFormProbe(form);
}
