/*
 * Chooses the name of mpv's IPC endpoint and talks to mpv through it. A TMpvEndpoint owns its name
 * and, on Linux, removes the socket file when it goes. SendMpvCommand and AskMpvPlayedSeconds take
 * the endpoint as text and open a connection of their own for each call, with one time limit over
 * all its steps. mpv must already be listening, as a missing endpoint is a failure and is not
 * waited for. Answers are gathered in a buffer from which TakeReply cuts whole lines.
 */
#include "player/MpvIpc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "common/Utf8Path.h"
#include "player/LocalConnection.h"
#include "player/MpvReply.h"
#include "player/PrivateName.h"
#include "player/PrivatePlaylist.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using TClock = TLocalConnection::TClock;

std::string Late(std::chrono::milliseconds limit) {
  return "no answer within " + std::to_string(limit.count()) + " ms";
}

}  // namespace

#ifdef _WIN32

TResult<TMpvEndpoint> TMpvEndpoint::Create() {
  return TMpvEndpoint("\\\\.\\pipe\\" + NewPrivateName(""));
}

bool TMpvEndpoint::IsEndpointName(std::string_view name) {
  return IsPrivateName(name, "");
}

void TMpvEndpoint::Remove() noexcept {
  name_.clear();  // a pipe goes with the process that made it
}

#else

TResult<TMpvEndpoint> TMpvEndpoint::Create() {
  TResult<fs::path> folder = TPrivatePlaylist::Folder(true);
  if (!folder) return Fail("no folder for mpv's socket: " + folder.Error());
  return CreateIn(folder.Value());
}

namespace {
// Names taken already (by chance, or planted) are skipped this many times.
constexpr int kNameAttempts = 16;
}  // namespace

// Only picks a free name; the socket itself is not created here.
TResult<TMpvEndpoint> TMpvEndpoint::CreateIn(const fs::path& folder) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = (folder / NewPrivateName(kSocketSuffix)).string();
    // The address must also hold the closing NUL, so a path as long as the field is refused: with
    // Linux's 108 bytes, 107 is the longest that fits.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
      return Fail("the path of mpv's socket would be too long: " + path);
    }
    struct stat st {};
    // lstat does not follow links, so even a link that points nowhere counts as taken.
    if (lstat(path.c_str(), &st) == 0) continue;  // taken
    // Only "no such file" proves the name free. Any other error would probably meet the next name
    // too, so the search ends.
    if (errno != ENOENT) {
      return Fail("cannot look at " + path + ": " + std::generic_category().message(errno));
    }
    return TMpvEndpoint(path);
  }
  return Fail("no free name for mpv's socket in " + Utf8FromPath(folder));
}

bool TMpvEndpoint::IsEndpointName(std::string_view name) {
  return IsPrivateName(name, kSocketSuffix);
}

void TMpvEndpoint::Remove() noexcept {
  if (name_.empty()) return;
  // Whatever has the name is ours: the folder is this user's alone.
  unlink(name_.c_str());
  // An empty name means nothing is owned, which makes a second Remove do nothing.
  name_.clear();
}

#endif

// The source must end up empty, or its destructor would unlink the socket that now belongs to the
// new object.
TMpvEndpoint::TMpvEndpoint(TMpvEndpoint&& other) noexcept : name_(std::exchange(other.name_, {})) {}

TMpvEndpoint& TMpvEndpoint::operator=(TMpvEndpoint&& other) noexcept {
  if (this != &other) {
    // The old socket is removed while its name is still known. Without the self-check above,
    // assigning an object to itself would delete its own socket.
    Remove();
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

TMpvEndpoint::~TMpvEndpoint() {
  Remove();
}

// Sends `command` exactly as given, adding no line end, and reads no answer: success means the
// bytes were written, not that mpv carried them out.
TResult<void> SendMpvCommand(const std::string& endpoint, std::string_view command) {
  TLocalConnection connection(TClock::now() + kMpvCommandTimeLimit, Late(kMpvCommandTimeLimit));
  if (TResult<void> connected = connection.Connect(endpoint); !connected) {
    return Fail("mpv's IPC at " + endpoint + ": " + connected.Error());
  }
  return connection.Send(command);
}

namespace {

// Takes the whole lines off the front of `pending` until one is the reply;
// with `closed`, what is left after them counts as a line too. A line that
// is no JSON object ends the reading with that failure.
std::optional<TResult<int32_t>> TakeReply(std::string& pending, bool closed) {
  for (;;) {
    std::size_t nl = pending.find('\n');
    // An unfinished line stays in `pending` until later bytes complete it, unless the connection
    // has closed and nothing more can come.
    if (nl == std::string::npos && !(closed && !pending.empty())) return std::nullopt;
    if (nl == std::string::npos) nl = pending.size();
    const TResult<TMpvLine> line = ParseMpvLine(std::string_view(pending).substr(0, nl));
    // Erased only after parsing, because the parser reads through a view into `pending`.
    pending.erase(0, std::min(nl + 1, pending.size()));
    if (!line) return TResult<int32_t>(Fail("mpv's IPC wrote " + line.Error()));
    // A line without an error field, such as an event, is no reply and is passed over.
    if (line->error) return PlayedSecondsOfReply(line.Value());
  }
}

}  // namespace

TResult<int32_t> AskMpvPlayedSeconds(const std::string& endpoint, std::chrono::milliseconds limit) {
  TLocalConnection connection(TClock::now() + limit, Late(limit));
  if (TResult<void> connected = connection.Connect(endpoint); !connected) {
    return Fail("mpv's IPC at " + endpoint + ": " + connected.Error());
  }
  if (TResult<void> sent = connection.Send(kMpvAskTimePos); !sent) return Fail(sent.Error());
  std::string pending;
  // Counts everything received, including lines already dropped, so a steady flow of events cannot
  // keep the loop going past the limit.
  std::size_t total = 0;
  std::array<char, 1024> chunk{};
  for (;;) {
    const TResult<std::size_t> got = connection.Receive(chunk.data(), chunk.size());
    if (!got) return Fail("the played time: " + got.Error());
    const bool closed = got.Value() == 0;
    pending.append(chunk.data(), got.Value());
    total += got.Value();
    // Looked for before the two failures below: the reply may be the last line, without a line
    // end, or lie in the very chunk that crosses the limit.
    if (std::optional<TResult<int32_t>> reply = TakeReply(pending, closed)) return *reply;
    if (closed) return Fail("mpv closed its IPC without a reply");
    if (total > kMpvReplyLimit) {
      return Fail("no reply in the first " + std::to_string(kMpvReplyLimit) + " bytes");
    }
  }
}
