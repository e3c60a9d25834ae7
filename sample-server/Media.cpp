/*
 * Builds the argument lists for ffmpeg and ffprobe and reads what ffprobe answers. Each list
 * begins with the program's own name, and the order after it matters, as ffmpeg applies an option
 * to the next input or output named. The two stream functions only return their lists for a caller
 * to run, while ProbeMedia and CanDrawText run theirs through RunForOutput. The
 * fitsTransportStream result says whether a recording's streams suit the `copy` form of
 * FileStreamArgs or need encoding.
 */
#include "sample-server/Media.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "sample-server/ChildProcess.h"

namespace {

// Codecs that MPEG-TS carries and players take from it.
bool IsTransportVideo(std::string_view codec) {
  return codec == "h264" || codec == "hevc" || codec == "mpeg2video" || codec == "mpeg1video";
}
bool IsTransportAudio(std::string_view codec) {
  return codec == "aac" || codec == "mp2" || codec == "mp3" || codec == "ac3" || codec == "eac3";
}

// What ffmpeg and ffprobe may make of a recording: only real container
// formats, read from the one file handed to them. Playlists and lists of
// files (HLS, ffconcat) would read whatever files they name.
const std::vector<std::string> kRecordingInput = {"-format_whitelist",
                                                  "mpegts,mov,mp4,matroska,webm,avi,mpeg,flv,asf",
                                                  "-protocol_whitelist",
                                                  "file",
                                                  "-i",
                                                  kChildInputUrl};

// With -nostdin ffmpeg does not take keyboard commands from standard input.
const std::vector<std::string> kQuiet = {"-nostdin", "-hide_banner", "-loglevel", "error"};

// Encoder settings shared by every transcoded stream.
void AppendEncoding(std::vector<std::string>& args) {
  for (const char* arg : {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a",
                          "aac", "-b:a", "128k"}) {
    args.emplace_back(arg);
  }
}

void AppendOutput(std::vector<std::string>& args) {
  for (const char* arg : {"-f", "mpegts", "pipe:1"}) args.emplace_back(arg);
}

}  // namespace

// Relies on a stream's codec_name coming before its codec_type: the name is held until the type
// says how to judge it. The lines codec_name=h264, codec_type=video, codec_name=aac,
// codec_type=audio, duration=12.5 give 12.5 seconds and a fit. Without a usable duration the
// result is nothing, whatever the streams are.
std::optional<TMediaInfo> ParseProbeOutput(const std::string& output) {
  TMediaInfo info;
  bool haveDuration = false;
  bool haveVideo = false;
  bool allFit = true;
  std::string codec;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "codec_name") {
      codec = value;
    } else if (key == "codec_type") {
      if (value == "video") {
        haveVideo = true;
        allFit = allFit && IsTransportVideo(codec);
      } else if (value == "audio") {
        allFit = allFit && IsTransportAudio(codec);
      }
      // A stream that names no codec is then judged by an empty name, which fits nothing, and not
      // by the name of the stream before it.
      codec.clear();
    } else if (key == "duration") {
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      // The whole value must be a number: "N/A" converts nothing, and "inf" is stopped by
      // isfinite.
      if (end != value.c_str() && *end == '\0' && std::isfinite(seconds) && seconds >= 0) {
        info.seconds = seconds;
        haveDuration = true;
      }
    }
  }
  if (!haveDuration) return std::nullopt;
  // A recording without video never fits; one with video and no audio can.
  info.fitsTransportStream = haveVideo && allFit;
  return info;
}

std::optional<TMediaInfo> ProbeMedia(const std::string& ffprobe, int file,
                                     std::chrono::milliseconds timeout) {
  if (ffprobe.empty()) return std::nullopt;
  std::vector<std::string> args = {"ffprobe",
                                   "-v",
                                   "error",
                                   "-show_entries",
                                   "stream=codec_name,codec_type:format=duration",
                                   "-of",
                                   "default=noprint_wrappers=1"};
  args.insert(args.end(), kRecordingInput.begin(), kRecordingInput.end());
  const std::optional<std::string> output = RunForOutput(ffprobe, args, timeout, file);
  if (!output) return std::nullopt;
  return ParseProbeOutput(*output);
}

std::vector<std::string> FileStreamArgs(int startSeconds, int height, bool copy) {
  std::vector<std::string> args = {"ffmpeg"};
  args.insert(args.end(), kQuiet.begin(), kQuiet.end());
  // Placed before -i, -ss seeks in the input instead of decoding and dropping everything up to
  // that point.
  if (startSeconds > 0) {
    args.emplace_back("-ss");
    args.push_back(std::to_string(startSeconds));
  }
  args.insert(args.end(), kRecordingInput.begin(), kRecordingInput.end());
  // The '?' makes each map optional, so a recording without sound still plays. Subtitle and data
  // streams are left out.
  for (const char* arg : {"-map", "0:v:0?", "-map", "0:a:0?", "-sn", "-dn"}) args.emplace_back(arg);
  // Copied streams cannot be scaled, so `height` has no effect here.
  if (copy) {
    for (const char* arg : {"-c", "copy"}) args.emplace_back(arg);
  } else {
    if (height > 0) {
      args.emplace_back("-vf");
      // min() never scales up, and halving, truncating and doubling gives an even height: for 480,
      // an input of 1080 lines becomes 480 and one of 361 becomes 360. The -2 picks an even width
      // that keeps the proportions. The quotes keep the comma from ending the filter.
      args.push_back("scale=-2:'trunc(min(" + std::to_string(height) + ",ih)/2)*2'");
    }
    AppendEncoding(args);
  }
  AppendOutput(args);
  return args;
}

// `space` must be 0, 1 or 2: it indexes kPatterns through at(), which throws std::out_of_range for
// anything else, negative numbers included.
std::vector<std::string> ChannelStreamArgs(int space, int channel, int height, bool drawText) {
  static constexpr std::array<const char*, 3> kPatterns = {"testsrc2", "smptehdbars", "testsrc"};
  const int lines = height > 0 ? height : 720;
  // Rounds up to an even width: 480 lines give 853, then 854; 720 lines give 1280 as it is.
  const int width = (lines * 16 / 9 + 1) / 2 * 2;
  const std::string size = std::to_string(width) + "x" + std::to_string(lines);
  // Space 1, channel 11 gives 220 + 110 * (8 + 3) = 1430 Hz. Channels of one space whose numbers
  // are 8 apart share a tone.
  const int frequency = 220 + 110 * (space * 8 + channel % 8);

  std::vector<std::string> args = {"ffmpeg"};
  args.insert(args.end(), kQuiet.begin(), kQuiet.end());
  args.insert(args.end(), {"-re", "-f", "lavfi", "-i",
                           std::string(kPatterns.at(static_cast<size_t>(space))) + "=size=" + size +
                               ":rate=30"});
  // -re holds for one input only, so the tone needs its own to run in real time beside the
  // picture.
  args.insert(args.end(), {"-re", "-f", "lavfi", "-i",
                           "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000"});
  if (drawText) {
    args.emplace_back("-vf");
    args.push_back("drawtext=text='CH " + std::to_string(space) + "-" + std::to_string(channel) +
                   "':fontsize=h/8:fontcolor=white:box=1:boxcolor=black@0.6:x=(w-text_w)/2:"
                   "y=h-2*text_h");
  }
  AppendEncoding(args);
  // At 30 frames a second, -g 30 gives a keyframe at least every second.
  for (const char* arg : {"-tune", "zerolatency", "-g", "30"}) args.emplace_back(arg);
  AppendOutput(args);
  return args;
}

// Tries the filter on a tiny generated picture and discards the result. Any answer from
// RunForOutput counts as success, even empty text, since nothing is expected on standard output.
bool CanDrawText(const std::string& ffmpeg) {
  if (ffmpeg.empty()) return false;
  return RunForOutput(
             ffmpeg,
             {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-f", "lavfi", "-i",
              "color=size=32x32:duration=0.04", "-vf", "drawtext=text='0'", "-f", "null", "-"},
             std::chrono::seconds(10))
      .has_value();
}
