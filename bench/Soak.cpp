// The long run: the window (offscreen, in this process), the built sample
// server (a child process, over a folder of short recordings) and the
// stand-in player, driven for a set time through a repeating round of
// picks, seeks, page changes and folder walks, with a close of the window
// (which asks the server to stop) every few minutes. The resident size,
// threads and open descriptors of the client and of the server, the live
// players and the client's heap in use go to a CSV file at a fixed interval.
//
//   Soak [--seconds N] [--interval N] [--close-every N] [--csv FILE]
//
// Defaults: 1800 s, a sample every 10 s, a close every 180 s (or halfway
// through a shorter run), soak.csv. Needs ffmpeg and ffprobe. Exits 1 when
// anything in the run went wrong, after saying what.
#include <QApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/MainFrm.h"
#include "bench/SoakSampler.h"
#include "bench/SoakScenario.h"
#include "bench/SoakWorld.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"
#include "tests/fixtures/SampleServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TSoakOptions {
  int seconds = 1800;
  int interval = 10;
  int closeEvery = 0;  // 0: the default for the length of the run
  std::string csv = "soak.csv";
};

// Qt's offscreen platform says on every show of a window that it cannot pass
// size hints on; that line alone is dropped, everything else goes through.
QtMessageHandler gQtHandler = nullptr;

void QuietOffscreenHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
  gQtHandler(type, context, text);
}

std::optional<TSoakOptions> ParseArgs(int argc, char** argv) {
  TSoakOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--csv") {
      options.csv = value;
      continue;
    }
    int* number = name == "--seconds"       ? &options.seconds
                  : name == "--interval"    ? &options.interval
                  : name == "--close-every" ? &options.closeEvery
                                            : nullptr;
    if (number == nullptr) return std::nullopt;
    *number = std::atoi(value);
    if (*number <= 0) return std::nullopt;
  }
  if (argc % 2 == 0) return std::nullopt;  // a name without its value
  if (options.closeEvery == 0) options.closeEvery = std::min(180, options.seconds / 2);
  return options;
}

// What the run did and what went wrong, after the last close.
void Report(const TSoakTally& tally, const TSoakWorld& world, const QStringList& messages) {
  std::printf(
      "rounds %ld: %ld picks, %ld seeks, %ld page changes, %ld folder walks, %ld closes, "
      "%ld streams watched; %ld requests, %ld of them stops\n",
      tally.rounds, tally.picks, tally.seeks, tally.pageChanges, tally.folderWalks, tally.stops,
      tally.streamsWatched, world.Requests(), world.StopRequests());
  std::printf("after the last close: %d players, %d server ffmpeg running\n",
              TSoakWorld::LivePlayers(), world.LiveEncoders());
  for (const std::string& fault : tally.faults) std::printf("fault: %s\n", fault.c_str());
  for (const QString& message : messages) {
    std::printf("message to the user: %s\n", message.toStdString().c_str());
  }
}

int Run(const TSoakOptions& options) {
  QStringList messages;
  TSoakWorld world;
  world.SetErrorSink([&messages](const QString& text) { messages << text; });
  std::printf("soak: %d s, a sample every %d s, a close every %d s; CSV to %s\n", options.seconds,
              options.interval, options.closeEvery, options.csv.c_str());
  const Clock::time_point start = Clock::now();
  TSoakScenario scenario(world, start);
  if (!world.OpenWindow()) std::fprintf(stderr, "the window's first list did not come\n");
  TSoakSampler sampler(world, options.csv, options.interval, options.seconds, start);
  Clock::time_point lastClose = start;
  while (!sampler.Finished()) {
    if (Clock::now() - lastClose >= std::chrono::seconds(options.closeEvery) &&
        scenario.AtRoundStart()) {
      scenario.CloseWindow(true);
      lastClose = Clock::now();
    } else {
      scenario.Step();
    }
  }
  scenario.CloseWindow(false);
  world.ReadServerLog();
  Report(scenario.Tally(), world, messages);
  const bool clean = scenario.Tally().faults.empty() && messages.isEmpty() &&
                     TSoakWorld::LivePlayers() == 0 && world.LiveEncoders() == 0;
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<TSoakOptions> options = ParseArgs(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: Soak [--seconds N] [--interval N] [--close-every N] [--csv FILE]\n");
    return 2;
  }
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) {
    std::fprintf(stderr, "Soak needs ffmpeg and ffprobe (./run soak installs them)\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  gQtHandler = qInstallMessageHandler(QuietOffscreenHandler);
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClient");
  UiQueue::Install();
  InstallMeasuringThreads();
  try {
    return Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
