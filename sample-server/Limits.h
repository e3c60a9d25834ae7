#pragma once

#include <chrono>
#include <cstddef>

// What the server grants a client, so that no one client (or one address)
// can take what the others need. Each is settable by an option or an
// environment variable (see UsageText).
struct TLimits {
  // From the first byte of a connection's request head to its last.
  std::chrono::milliseconds headTimeout{20000};
  // How long a client may take none of the bytes sent to it: a reply's
  // send may stay blocked that long, and a stream's reader that has
  // acknowledged nothing for that long, while bytes wait for it, is let go
  // with its ffmpeg (however much the socket buffers still take).
  std::chrono::milliseconds sendTimeout{30000};
  // How long ffprobe may take over a recording.
  std::chrono::milliseconds probeTimeout{5000};
  // How long an address's state (its folder, its rows, its stream) is kept
  // after its last request: a day, so that a client left open on its list
  // overnight can still open a row of it.
  std::chrono::milliseconds sessionTimeout{86400000};
  // Addresses whose state is kept: one more makes the server forget the
  // least recently seen one.
  size_t addresses = 64;
  size_t connections = 128;  // open at once; an address gets a quarter
  // Streams being sent at once (each an ffmpeg), in all and to one address.
  size_t streams = 8;
  size_t streamsPerAddress = 2;
};
