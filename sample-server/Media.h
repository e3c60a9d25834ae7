#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What ffprobe tells of a recording.
struct TMediaInfo {
  double seconds = 0;
  // Whether its streams can go into MPEG-TS as they are (no transcoding).
  bool fitsTransportStream = false;
};

// Probes the recording open on descriptor `file`; nothing when ffprobe
// fails or takes longer than `timeout`.
[[nodiscard]] std::optional<TMediaInfo> ProbeMedia(const std::string& ffprobe, int file,
                                                   std::chrono::milliseconds timeout);

// Reads ffprobe's "key=value" output (the format's duration, each stream's
// codec name and type).
[[nodiscard]] std::optional<TMediaInfo> ParseProbeOutput(const std::string& output);

// ffmpeg arguments that write MPEG-TS of the recording given on the child's
// input descriptor (kChildInput) from `startSeconds` on to standard output:
// the streams copied when `copy`, otherwise H.264 and AAC, scaled down to
// `height` lines when it is not 0.
[[nodiscard]] std::vector<std::string> FileStreamArgs(int startSeconds, int height, bool copy);

// ffmpeg arguments of a live test channel in real time: a test pattern that
// differs by broadcast space, a tone whose pitch differs by channel, and the
// channel's number drawn in the picture when `drawText`.
[[nodiscard]] std::vector<std::string> ChannelStreamArgs(int space, int channel, int height,
                                                         bool drawText);

// Whether this ffmpeg can draw text (it has the filter and a font).
[[nodiscard]] bool CanDrawText(const std::string& ffmpeg);
