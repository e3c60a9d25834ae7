/*
 * Answers the client's HTTP requests: checks method and login, picks a handler by path and keeps
 * state per client address between requests. A listing leaves its rows, or the broadcast space, in
 * the session, and later requests name files, directories and channels by index into them.
 * Starting playback only stores a stream with its ffmpeg arguments; the process starts when the
 * stream's URL is fetched. Handlers take mutex_ for the session and let it go before files are
 * probed or streams ended.
 */
#include "sample-server/SampleServer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "common/AsciiText.h"
#include "protocol/Base64.h"
#include "sample-server/Cp932Text.h"
#include "sample-server/ListBody.h"
#include "sample-server/Media.h"
#include "sample-server/RandomId.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStreamPrefix = "/stream/";
constexpr std::string_view kStreamSuffix = ".ts";

// Whether a Host header value can go into a URL as it is: a host name or an
// address (IPv6 in brackets) and an optional port, nothing else.
bool IsPlainHost(std::string_view host) {
  // The characters are checked, not the form: "[::1]:8080" passes, while a slash, a blank or an
  // empty value makes StreamUrl fall back to the local address.
  if (host.empty() || host.size() > 255) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// Compares without stopping at the first difference, so the time taken
// tells nothing of how much of a guessed login was right.
bool SameBytes(std::string_view a, std::string_view b) {
  // Equal sizes are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Differing bits stay set, so later equal bytes cannot hide an earlier mismatch.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// The integer parameter `name`, or the reply that refuses the request.
std::variant<int32_t, TServerReply> IntParameter(
    const std::map<std::string, std::string, std::less<>>& query, std::string_view name) {
  const auto found = query.find(name);
  if (found == query.end()) {
    return TServerReply::Error(400, "missing parameter " + std::string(name));
  }
  const std::optional<int32_t> value = ParseDecimal(found->second);
  if (!value) {
    return TServerReply::Error(400, "parameter " + std::string(name) + " is not a decimal integer");
  }
  return *value;
}

// The picture height of quality `index`; anything outside the list (-1
// when the client had no list) means the recording's own.
int QualityHeight(int32_t index) {
  const std::vector<TQuality>& qualities = Qualities();
  // Index 1 gives 720; -1 and 4 both give 0, as does row 0 itself.
  if (index < 0 || static_cast<size_t>(index) >= qualities.size()) return 0;
  return qualities[static_cast<size_t>(index)].height;
}

}  // namespace

const std::vector<TQuality>& Qualities() {
  // The client names a quality by its position here, so the order of the rows is part of the
  // protocol.
  static const std::vector<TQuality> qualities = {
      {"元の画質", 0}, {"720p", 720}, {"480p", 480}, {"360p", 360}};
  return qualities;
}

// Members are set up in the order they are declared, so settings_ comes first and the others read
// it rather than the moved-from parameter. The sweep's thread starts with sessionSweep_, when the
// mutex and the sessions it works on already exist.
TSampleServer::TSampleServer(TServerSettings settings)
    : settings_(std::move(settings)),
      folder_(settings_.root),
      expectedAuthorization_(settings_.user.empty() || settings_.password.empty()
                                 ? std::string()
                                 : Base64Encode(settings_.user + ":" + settings_.password)),
      streamSlots_(settings_.limits.streams, settings_.limits.streamsPerAddress),
      sessionSweep_(SweepInterval(settings_.limits.sessionTimeout),
                    [this] { ForgetIdleSessions(); }) {}

bool TSampleServer::Authorized(const THttpRequest& request) const {
  if (expectedAuthorization_.empty()) return true;
  const std::optional<std::string_view> header = request.Header("Authorization");
  if (!header) return false;
  // The scheme name may be in any letter case; a header without a blank has no credentials and is
  // refused.
  const size_t blank = header->find(' ');
  if (blank == std::string_view::npos || !EqualNoCase(header->substr(0, blank), "Basic")) {
    return false;
  }
  // The Base64 text is compared as it was sent, without decoding, so the expected value is encoded
  // just once, in the constructor.
  return SameBytes(TrimBlanks(header->substr(blank + 1)), expectedAuthorization_);
}

TOutcome TSampleServer::Handle(const THttpRequest& request, const std::string& client,
                               const std::string& local) {
  TOutcome outcome = Dispatch(request, client, local);
  // Must come after Dispatch has let go of mutex_: a new address may have pushed out an old one
  // under the lock, and that one's stream is ended here.
  EndForgotten();
  return outcome;
}

TOutcome TSampleServer::Dispatch(const THttpRequest& request, const std::string& client,
                                 const std::string& local) {
  if (request.method != "GET") {
    TServerReply reply = TServerReply::Error(405, "only GET is served");
    reply.headers.emplace_back("Allow", "GET");
    return {reply, nullptr};
  }
  if (!Authorized(request)) {
    TServerReply reply = TServerReply::Error(401, "login required");
    reply.headers.emplace_back("WWW-Authenticate",
                               "Basic realm=\"tavelin-sample-server\", charset=\"UTF-8\"");
    return {reply, nullptr};
  }
  const std::string_view path = request.Path();
  // Fetches branch off before the query is parsed, as their id is in the path. They are still
  // below the login check, so a configured login applies to them too.
  if (path.starts_with(kStreamPrefix)) return Fetch(path.substr(kStreamPrefix.size()), client);

  const auto query = ParseQuery(request.Query());
  if (!query) return {TServerReply::Error(400, "malformed query"), nullptr};
  if (path == "/GetFileList") return {FileList(*query, client), nullptr};
  if (path == "/GetChannelList") return {ChannelList(*query, client), nullptr};
  if (path == "/GetQualityList") return {QualityList(), nullptr};
  if (path == "/GetFileLength") return {FileLength(*query, client), nullptr};
  if (path == "/PlayFile") return {PlayFile(*query, client), nullptr};
  if (path == "/PlayTV") return {PlayTV(*query, client), nullptr};
  if (path == "/GetStreamURL") return {StreamUrl(request, client, local), nullptr};
  if (path == "/Stop") return {Stop(client), nullptr};
  return {TServerReply::Error(404, "no such request"), nullptr};
}

TServerReply TSampleServer::FileList(const TQuery& query, const std::string& client) {
  const auto dir = IntParameter(query, "dir");
  if (const auto* error = std::get_if<TServerReply>(&dir)) return *error;
  const int32_t index = std::get<int32_t>(dir);

  // Held to the end, since `session` refers into sessions_ and another thread could forget the
  // address if the lock were dropped. The folder is therefore read under the lock.
  std::lock_guard lock(mutex_);
  TSession& session = SessionOf(client);
  fs::path target;
  if (index == -1) {
    // The current directory listed again; the top at first contact, and
    // also when the current one has gone.
    const std::optional<fs::path> current =
        session.directory.empty() ? std::nullopt : folder_.Confine(session.directory);
    std::error_code error;
    target = current && fs::is_directory(*current, error) ? *current : folder_.Root();
  } else {
    // With three rows listed, 0 to 2 are valid; -1 was handled above, and other negative values
    // are refused before the cast could make them huge.
    if (index < 0 || static_cast<size_t>(index) >= session.listing.size()) {
      return TServerReply::Error(400, "dir names no row of the last file list");
    }
    const TEntry& entry = session.listing[static_cast<size_t>(index)];
    if (entry.kind == TEntry::Kind::File) {
      return TServerReply::Error(400, "dir names a file, not a directory");
    }
    // Resolved again: the folder may have changed since it was listed.
    const std::optional<fs::path> resolved = folder_.Confine(entry.path);
    std::error_code error;
    // A path that cannot be confined but still exists counts as outside (403); one that is gone
    // falls through to the 404. The error_code overloads report a failed check as false instead of
    // throwing.
    if (!resolved && fs::exists(entry.path, error)) {
      return TServerReply::Error(403, "outside the served folder");
    }
    if (!resolved || !fs::is_directory(*resolved, error)) {
      return TServerReply::Error(404, "no such directory");
    }
    target = *resolved;
  }
  // Reached only when every check has passed, so a refused request leaves the old rows in place
  // and the client's indexes still fit them.
  session.directory = target;
  session.listing = folder_.List(target);
  std::vector<std::string> rows;
  rows.reserve(session.listing.size());
  for (const TEntry& entry : session.listing) rows.push_back(entry.row);
  return TServerReply::Text(JoinListRows(rows));
}

TServerReply TSampleServer::ChannelList(const TQuery& query, const std::string& client) {
  const auto space = IntParameter(query, "space");
  if (const auto* error = std::get_if<TServerReply>(&space)) return *error;
  const int32_t value = std::get<int32_t>(space);
  // PlayTV later indexes the channel table with the space stored below, so no unchecked value may
  // get past here.
  if (value < 0 || value > 2) return TServerReply::Error(400, "space must be 0, 1 or 2");

  std::vector<std::string> rows;
  for (const std::string& name : settings_.channels[static_cast<size_t>(value)]) {
    rows.push_back(Utf8ToCp932(name));
  }
  // settings_ is const and needs no lock; only the session does. The space is remembered because
  // PlayTV is given just a channel index.
  std::lock_guard lock(mutex_);
  SessionOf(client).channelSpace = value;
  return TServerReply::Text(JoinListRows(rows));
}

TServerReply TSampleServer::QualityList() const {
  std::vector<std::string> rows;
  for (const TQuality& quality : Qualities()) rows.push_back(Utf8ToCp932(quality.utf8Name));
  return TServerReply::Text(JoinListRows(rows));
}

std::variant<std::shared_ptr<const TOpenFile>, TServerReply> TSampleServer::FileOfRow(
    const TQuery& query, const std::string& client) {
  const auto file = IntParameter(query, "file");
  if (const auto* error = std::get_if<TServerReply>(&file)) return *error;
  const int32_t index = std::get<int32_t>(file);
  fs::path path;
  {
    // Only the path is copied out under the lock. The reference to the session must not be used
    // after it, and opening the file then holds up no other request.
    std::lock_guard lock(mutex_);
    const TSession& session = SessionOf(client);
    if (index < 0 || static_cast<size_t>(index) >= session.listing.size()) {
      return TServerReply::Error(400, "file names no row of the last file list");
    }
    const TEntry& entry = session.listing[static_cast<size_t>(index)];
    if (entry.kind != TEntry::Kind::File) {
      return TServerReply::Error(400, "file names a directory, not a file");
    }
    path = entry.path;
  }
  auto opened = folder_.Open(path);
  if (auto* open = std::get_if<std::shared_ptr<const TOpenFile>>(&opened)) return std::move(*open);
  // Only Outside gives 403; any other reason for not opening is reported as 404.
  if (std::get<TOpenError>(opened) == TOpenError::Outside) {
    return TServerReply::Error(403, "outside the served folder");
  }
  return TServerReply::Error(404, "no such file");
}

std::optional<TMediaInfo> TSampleServer::Probe(const std::string& client, const TOpenFile& file) {
  // The file's state was read when it was opened, before ffprobe runs, so
  // a change while it runs makes the next request probe again.
  const TFileIdentity& identity = file.Checked().identity;
  {
    std::lock_guard lock(mutex_);
    const std::optional<TProbe>& last = SessionOf(client).lastProbe;
    // The returned copy is made before the lock is released, so nothing refers into the session
    // afterwards.
    if (last && last->file == identity) return last->info;
  }
  std::optional<TMediaInfo> info =
      ProbeMedia(settings_.ffprobe, file.Fd(), settings_.limits.probeTimeout);
  // A failed probe is not stored, so the next request tries again. The session is looked up anew
  // because it may have been forgotten while ffprobe ran without the lock.
  if (info) {
    std::lock_guard lock(mutex_);
    SessionOf(client).lastProbe = TProbe{identity, *info};
  }
  return info;
}

TServerReply TSampleServer::FileLength(const TQuery& query, const std::string& client) {
  const auto file = FileOfRow(query, client);
  if (const auto* error = std::get_if<TServerReply>(&file)) return *error;
  const std::optional<TMediaInfo> info =
      Probe(client, *std::get<std::shared_ptr<const TOpenFile>>(file));
  if (!info) return TServerReply::Error(500, "cannot read the length of the file");
  // Part seconds are dropped: 61.9 becomes 61. The cap comes before the cast because converting a
  // double beyond the int32_t range is undefined.
  const double seconds =
      std::min(std::floor(info->seconds), double{std::numeric_limits<int32_t>::max()});
  return TServerReply::Text(std::to_string(static_cast<int32_t>(seconds)));
}

TServerReply TSampleServer::PlayFile(const TQuery& query, const std::string& client) {
  // The numbers are checked before the file is opened and probed, so a malformed request costs no
  // disk access or ffprobe run.
  const auto quality = IntParameter(query, "quality");
  if (const auto* error = std::get_if<TServerReply>(&quality)) return *error;
  const auto start = IntParameter(query, "starttime");
  if (const auto* error = std::get_if<TServerReply>(&start)) return *error;
  const auto file = FileOfRow(query, client);
  if (const auto* error = std::get_if<TServerReply>(&file)) return *error;
  if (settings_.ffmpeg.empty()) return TServerReply::Error(500, "ffmpeg is not installed");

  // Shared ownership lets the file stay open after this reply, for the stream's first fetch. The
  // callback passed below refers to folder_, so it must not be called once this server is gone.
  const auto& opened = std::get<std::shared_ptr<const TOpenFile>>(file);
  const std::optional<TMediaInfo> info = Probe(client, *opened);
  if (!info) return TServerReply::Error(500, "cannot read the file");
  // A negative start time means the beginning.
  const int startSeconds = std::max(0, std::get<int32_t>(start));
  const int height = QualityHeight(std::get<int32_t>(quality));
  std::vector<std::string> args;
  // For a recording of 90.5 seconds, start 90 builds arguments, while 91 leaves them empty and the
  // client gets an empty stream rather than an error.
  if (startSeconds < info->seconds) {
    // The last argument is true only when the recording's own height is kept and the probe found
    // the file fit for a transport stream; asking for 720 makes it false.
    args = FileStreamArgs(startSeconds, height, height == 0 && info->fitsTransportStream);
  }
  if (args.empty()) return StartStream(client, {}, nullptr, nullptr);  // nothing to read
  // The stream's first fetch reads the file opened here; a fetch after that
  // one ended opens it again, and only while it is the file checked here.
  return StartStream(
      client, std::move(args), opened,
      [&folder = folder_, checked = opened->Checked()] { return folder.OpenAgain(checked); });
}

TServerReply TSampleServer::PlayTV(const TQuery& query, const std::string& client) {
  const auto channel = IntParameter(query, "channel");
  if (const auto* error = std::get_if<TServerReply>(&channel)) return *error;
  const auto quality = IntParameter(query, "quality");
  if (const auto* error = std::get_if<TServerReply>(&quality)) return *error;
  if (settings_.ffmpeg.empty()) return TServerReply::Error(500, "ffmpeg is not installed");

  int space = 0;
  {
    // Copied out in a short block because DrawText and StartStream below lock mutex_ themselves,
    // and a std::mutex must not be locked twice by one thread. Before any channel list the space
    // is 0.
    std::lock_guard lock(mutex_);
    space = SessionOf(client).channelSpace;
  }
  const int32_t index = std::get<int32_t>(channel);
  if (index < 0 ||
      static_cast<size_t>(index) >= settings_.channels[static_cast<size_t>(space)].size()) {
    return TServerReply::Error(400, "channel names no row of the last channel list");
  }
  std::vector<std::string> args =
      ChannelStreamArgs(space, index, QualityHeight(std::get<int32_t>(quality)), DrawText());
  return StartStream(client, std::move(args), nullptr, nullptr);
}

TServerReply TSampleServer::StreamUrl(const THttpRequest& request, const std::string& client,
                                      const std::string& local) {
  std::shared_ptr<TStream> stream;
  {
    std::lock_guard lock(mutex_);
    // The copied pointer keeps the stream alive if another request replaces it once the lock is
    // gone.
    stream = SessionOf(client).stream;
  }
  if (!stream) return TServerReply::Error(404, "no stream has been started");
  // An empty text, unlike the 404 above, tells the client that its stream exists but is not ready
  // yet.
  if (!stream->IsReady()) return TServerReply::Text("");
  // Using the client's own Host value gives a URL under the name it reached the server by. A
  // missing header becomes "", which IsPlainHost refuses, so `local` is used.
  const std::string_view host = request.Header("Host").value_or("");
  return TServerReply::Text("http://" + (IsPlainHost(host) ? std::string(host) : local) +
                            std::string(kStreamPrefix) + stream->Id() + std::string(kStreamSuffix));
}

TServerReply TSampleServer::Stop(const std::string& client) {
  // Replies "OK" also when there was no stream to end.
  ReplaceStream(client, nullptr);
  return TServerReply::Text("OK");
}

TOutcome TSampleServer::Fetch(std::string_view name, const std::string& client) {
  if (!name.ends_with(kStreamSuffix)) return {TServerReply::Error(404, "no such stream"), nullptr};
  // The path "/stream/ab12.ts" arrives here as "ab12.ts" and leaves "ab12"; the suffix check above
  // keeps the subtraction from wrapping round.
  const std::string_view id = name.substr(0, name.size() - kStreamSuffix.size());
  std::shared_ptr<TStream> stream;
  {
    std::lock_guard lock(mutex_);
    // All sessions are searched, as the fetch may come from another address than the one that
    // started the stream. SessionOf is not used, so a fetch creates no session.
    for (const auto& [address, session] : sessions_) {
      if (session.stream && session.stream->Id() == id) stream = session.stream;
    }
  }
  if (!stream) return {TServerReply::Error(404, "no such stream"), nullptr};
  if (!stream->IsReady()) return {TServerReply::Error(503, "the stream is not ready yet"), nullptr};
  // Answered with the video type and no bytes; no process is started and no stream slot is asked
  // for.
  if (stream->IsEmpty()) {
    TServerReply reply = TServerReply::Text("");
    reply.contentType = "video/mp2t";
    return {reply, nullptr};
  }
  try {
    TFetchRefusal refusal;
    // A null process is a refusal, with its status and text left in `refusal`; a failure to start
    // arrives as an exception instead.
    std::shared_ptr<TChildProcess> process = stream->StartProcess(client, streamSlots_, refusal);
    if (!process) return {TServerReply::Error(refusal.status, refusal.text), nullptr};
    return {TServerReply{}, std::move(process), std::move(stream)};
  } catch (const std::system_error&) {
    return {TServerReply::Error(500, "cannot start ffmpeg"), nullptr};
  }
}

TServerReply TSampleServer::StartStream(const std::string& client, std::vector<std::string> args,
                                        std::shared_ptr<const TOpenFile> input,
                                        TStream::TOpenAgain openAgain) {
  // 128 bits from the system's random source: the stream's URL is all a
  // fetch needs, so it must not be guessed.
  std::string id;
  // 16 bytes become 32 hex digits. The name is made before ReplaceStream, so when it fails the
  // client's current stream goes on.
  try {
    id = RandomHex(16);
  } catch (const std::system_error&) {
    return TServerReply::Error(500, "no random bytes for a stream name");
  }
  ReplaceStream(
      client, std::make_shared<TStream>(std::move(id), ReadyAt(), settings_.ffmpeg, std::move(args),
                                        std::move(input), std::move(openAgain)));
  return TServerReply::Text("OK");
}

void TSampleServer::ReplaceStream(const std::string& client, std::shared_ptr<TStream> stream) {
  std::shared_ptr<TStream> old;
  {
    std::lock_guard lock(mutex_);
    // The exchange under the lock hands each old stream to one caller only, even when two requests
    // of a client replace it at once.
    old = std::exchange(SessionOf(client).stream, std::move(stream));
  }
  // Called with mutex_ free, so however long End takes, other requests can still reach their
  // sessions.
  if (old) old->End();
}

void TSampleServer::EndAllStreams() {
  std::vector<std::shared_ptr<TStream>> streams;
  {
    std::lock_guard lock(mutex_);
    // Takes the streams held at this moment and leaves the sessions without one; requests must
    // have stopped by then for the shutdown to be complete.
    for (auto& [address, session] : sessions_) {
      if (session.stream) streams.push_back(std::move(session.stream));
    }
  }
  for (const auto& stream : streams) stream->End();
}

std::chrono::steady_clock::time_point TSampleServer::ReadyAt() const {
  // The steady clock keeps a change of the system time from moving the moment; with the default of
  // 2000 ms a stream is ready two seconds after its start.
  return std::chrono::steady_clock::now() + settings_.readyAfter;
}

bool TSampleServer::DrawText() {
  {
    std::lock_guard lock(mutex_);
    if (drawText_ >= 0) return drawText_ == 1;
  }
  // Tested without the lock, so two first calls may both run the test and store their result.
  // After that the answer is kept for the life of the server.
  const bool can = CanDrawText(settings_.ffmpeg);
  std::lock_guard lock(mutex_);
  drawText_ = can ? 1 : 0;
  return can;
}
