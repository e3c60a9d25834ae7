// From the Wake-on-LAN packet's arrival to the woken server's list on
// screen. The window starts on a channel page while its server sleeps, in a
// network namespace of its own: the first list cannot reach the server, the
// window sends the packets and waits with the program's own figures (a try
// every 2 s, each given 3 s). The server listens the moment the first packet
// for its MAC address arrives, so what is measured is the wait's own delay:
// until its next try, plus the list's request and its rows.
//
// Runs on the offscreen platform; needs the right to make a network
// namespace (root, or `./run bench`, which runs it isolated as root).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/MainFrm.h"
#include "bench/PumpUntil.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"
#include "tests/fixtures/PrivateNetwork.h"
#include "tests/fixtures/SleepingServer.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kMac("\x00\x11\x22\x33\x44\x55", 6);

std::unique_ptr<TPrivateNetwork> gNetwork;
double gMeanMs = 0;

// One wake: a window over a sleeping server; the time from the packet that
// woke it to the rows in the list, or none when that did not happen.
std::optional<double> OneWake(std::string& error) {
  TSleepingServer server(kMac, "192.168.0.1", 40001, 47009,
                         {{"/GetChannelList?space=0", TSleepingServer::Action::Ok("NHK\fBS1")}});
  if (!server.Error().empty()) {
    error = server.Error();
    return std::nullopt;
  }
  QTemporaryDir dir;
  const QString ini = dir.filePath("TavelinClient.ini");
  const QString player = dir.filePath("vlc");
  std::ofstream(player.toStdString()) << "#!/bin/sh\n";
  std::ofstream(ini.toStdString(), std::ios::binary)
      << "[System]\r\nHost=192.168.0.1\r\nPort=40001\r\nVLCPath=" << player.toStdString()
      << "\r\nActivePage=1\r\nMACAddress=00-11-22-33-44-55\r\nBroadcast=1\r\nWOLPort=47009\r\n";
  TMainFormOptions options;
  options.settingsPath = ini;
  options.credentialService = "TavelinClientBench";
  options.showError = [&error](const QString& text) { error = text.toStdString(); };
  auto form = std::make_unique<TMainForm>(std::move(options));
  TListBox* list = form->Controls()->ListBox2;
  if (!PumpUntil([&] { return list->Count() > 0; }, std::chrono::seconds(20))) {
    error = "the list did not come";
    return std::nullopt;
  }
  const Clock::time_point shown = Clock::now();
  const auto woken = server.WokenAt();
  if (!woken) {
    error = "the server was never woken";
    return std::nullopt;
  }
  form.reset();
  return std::chrono::duration<double>(shown - *woken).count();
}

void BM_PacketArrivalToListOnScreen(benchmark::State& state) {
  if (!gNetwork->Ready()) {
    state.SkipWithError(gNetwork->Error().c_str());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    std::string error;
    const std::optional<double> seconds = OneWake(error);
    if (!seconds) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(*seconds);
    total += *seconds;
  }
  gMeanMs = 1000 * total / double(state.iterations());
}
BENCHMARK(BM_PacketArrivalToListOnScreen)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The whole run on a test link of its own, where broadcasts come back.
  gNetwork = std::make_unique<TPrivateNetwork>(TPrivateNetwork::Links::TestLink);
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClient");
  UiQueue::Install();
  InstallMeasuringThreads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (gMeanMs > 0) {
    std::printf("packet arrival to list on screen: %.0f ms (the wait tries every 2000 ms)\n",
                gMeanMs);
  }
  benchmark::Shutdown();
  gNetwork.reset();
  return 0;
}
