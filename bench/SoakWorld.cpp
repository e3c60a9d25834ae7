/*
 * Sets up what the long run needs in a temporary folder: the encoded clips, a server over them,
 * and a settings file for the window. The server has to start before the settings are written,
 * because they hold its port. OpenWindow then replaces the window and its log as a pair, while the
 * counts come from the server's log text and the process table.
 */
#include "bench/SoakWorld.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "app/MainFrm.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/ui/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Long enough for every seek of the run to land inside the recording.
constexpr int kClipSeconds = 120;
const char* const kCodecs = "-c:v libx264 -preset ultrafast -c:a aac -f mpegts";

int LiveChildren(pid_t parent, const std::string& name) {
  int count = 0;
  for (const TProcessInfo& child : ChildrenOf(parent)) {
    // A child that has exited but is not yet reaped is still listed, in state Z, and must not
    // count as live.
    if (child.name == name && child.state != 'Z') ++count;
  }
  return count;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

TSoakWorld::TSoakWorld() {
  const fs::path media = folder_.Path() / "media";
  fs::create_directories(media / "番組");
  for (const fs::path& clip :
       {media / "first.ts", media / "番組" / "ニュース.ts", media / "番組" / "ドラマ.ts"}) {
    if (!MakeClip(clip, kClipSeconds, kCodecs)) throw std::runtime_error("ffmpeg made no clip");
  }
  // Streams are announced a little after their start, so the window polls.
  server_ = std::make_unique<TSampleServerProcess>(
      std::vector<std::string>{"--root", media.string(), "--ready-after", "1.2"});
  settings_ = QString::fromStdString((folder_.Path() / "TavelinClient.ini").string());
  std::ofstream(settings_.toStdString(), std::ios::binary)
      << "[System]\r\nHost=127.0.0.1\r\nPort=" << server_->Port()
      << "\r\nVLCPort=" << FreeLoopbackPort() << "\r\nVLCPath=" << StandInPlayerPath()
      << "\r\nActivePage=0\r\n";
}

// After the window, the members go in reverse order of declaration, so the server goes before the
// folder it serves.
TSoakWorld::~TSoakWorld() {
  DropWindow();
}

bool TSoakWorld::OpenWindow() {
  form_.reset();
  // The old log gives the environment back before the new one names itself there.
  log_.reset();
  log_ = std::make_unique<TStandInLog>();
  TMainFormOptions options;
  options.settingsPath = settings_;
  options.credentialService = "TavelinClientSoak";
  options.showError = errorSink_;
  form_ = std::make_unique<TMainForm>(options);
  form_->show();
  // Its first list has come once no request of it runs.
  return WaitUntil([this] { return !form_->Session().requests.Busy(); }, std::chrono::seconds(20));
}

void TSoakWorld::DropWindow() {
  form_.reset();
}

void TSoakWorld::ReadServerLog() {
  // A read can end in the middle of a line, so the unfinished tail waits for the next call and no
  // request is missed or counted twice. With "a\nb", "a\n" is counted now and "b" is kept; without
  // a newline, everything is kept.
  std::string text = pendingLine_ + server_->TakeLog();
  const size_t end = text.rfind('\n');
  pendingLine_ = end == std::string::npos ? text : text.substr(end + 1);
  text.resize(end == std::string::npos ? 0 : end + 1);
  requests_ += long(Occurrences(text, "\"GET /"));
  // The space ends the path, so longer names that begin with Stop do not match. These requests are
  // in requests_ too.
  stopRequests_ += long(Occurrences(text, "\"GET /Stop "));
}

int TSoakWorld::LivePlayers() {
  return LiveChildren(::getpid(), "standin_player");
}

int TSoakWorld::LiveEncoders() const {
  return LiveChildren(server_->Pid(), "ffmpeg");
}
