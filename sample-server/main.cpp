// tavelin-sample-server: a small server of the TavelinClient interface over a
// folder of recordings, with test-pattern channels, streaming through ffmpeg.
#include <asio.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "sample-server/ChildProcess.h"
#include "sample-server/Listener.h"
#include "sample-server/Log.h"
#include "sample-server/Options.h"
#include "sample-server/SampleServer.h"

namespace {

// The server's settings from the options; nothing (and a message on
// standard error) when the channel file cannot be read.
std::optional<TServerSettings> MakeSettings(const TOptions& options) {
  TServerSettings settings;
  settings.root = options.root;
  settings.readyAfter = options.readyAfter;
  settings.user = options.user;
  settings.password = options.password;
  settings.limits = options.limits;
  settings.ffmpeg = FindProgram("ffmpeg");
  settings.ffprobe = FindProgram("ffprobe");
  if (settings.ffmpeg.empty() || settings.ffprobe.empty()) {
    LogLine("warning: ffmpeg or ffprobe is not installed: lists work, streams and lengths do not");
  }
  if (!options.channels) {
    settings.channels = DefaultChannels();
    return settings;
  }
  std::string error;
  const std::optional<TChannelTable> channels = ReadChannelFile(*options.channels, error);
  if (!channels) {
    std::fprintf(stderr, "tavelin-sample-server: %s\n", error.c_str());
    return std::nullopt;
  }
  settings.channels = *channels;
  return settings;
}

// Serves until SIGINT or SIGTERM, then ends the streams, the children and
// the connections.
void Serve(const TOptions& options, TSampleServer& server) {
  asio::io_context io;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(options.listenHost),
                                         options.listenPort);
  TListener listener(io, endpoint, server);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const std::error_code& waitError, int signal) {
    if (waitError) return;
    LogLine(std::string("stopping on signal ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    listener.StopAccepting();
  });
  listener.Start();
  LogLine("listening on http://" + HostPort(listener.LocalEndpoint()) + "/ serving " +
          server.Folder().Root().string() + (options.user.empty() ? "" : " (login required)"));
  io.run();

  // Streams first: a connection sending one waits on its ffmpeg's output.
  server.EndAllStreams();
  KillAllChildren();
  listener.CloseConnections();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const std::optional<TOptions> options =
      ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "tavelin-sample-server: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  try {
    std::optional<TServerSettings> settings = MakeSettings(*options);
    if (!settings) return 2;
    TSampleServer server(std::move(*settings));
    Serve(*options, server);
    LogLine("stopped");
    return 0;
  } catch (const std::exception& failure) {
    KillAllChildren();
    std::fprintf(stderr, "tavelin-sample-server: %s\n", failure.what());
    return 1;
  }
}
