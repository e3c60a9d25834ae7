#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sample-server/Channels.h"
#include "sample-server/ChildProcess.h"
#include "sample-server/Folder.h"
#include "sample-server/HttpMessage.h"
#include "sample-server/Limits.h"
#include "sample-server/Media.h"
#include "sample-server/Periodic.h"
#include "sample-server/Stream.h"

struct TServerSettings {
  std::filesystem::path root;
  TChannelTable channels;
  std::chrono::milliseconds readyAfter{2000};
  std::string user;  // a login is asked for when user and password are both set
  std::string password;
  std::string ffmpeg;  // full paths; empty when not installed
  std::string ffprobe;
  TLimits limits;
};

// What the connection does with a request's outcome.
struct TOutcome {
  TOutcome(TServerReply reply, std::shared_ptr<TChildProcess> stream,
           std::shared_ptr<TStream> source = nullptr)
      : reply(std::move(reply)), stream(std::move(stream)), source(std::move(source)) {}

  TServerReply reply;
  // When set, the connection sends a stream head and then this child's output.
  std::shared_ptr<TChildProcess> stream;
  // The stream `stream` was started for; told when the sending has ended.
  std::shared_ptr<TStream> source;
};

// The interface the client speaks, over a folder of recordings. Every client
// address has its own state: the directory it is in, the rows of the file
// list last sent to it (the client names rows by index), the broadcast space
// of its last channel list and its stream. An address's state is forgotten
// (its stream ended) once it has made no request for the session time-out,
// unless its stream is being sent or was within that time; and when a new
// address comes while as many as the limit are kept, the least recently
// seen one is forgotten (an address whose stream is being sent is seen now).
class TSampleServer {
 public:
  explicit TSampleServer(TServerSettings settings);

  // `client`: the client's address. `local`: this end's "address:port",
  // used in the stream URL when the request has no usable Host header.
  [[nodiscard]] TOutcome Handle(const THttpRequest& request, const std::string& client,
                                const std::string& local);
  // Ends every stream and its ffmpeg (shutdown).
  void EndAllStreams();

  [[nodiscard]] const TFolder& Folder() const { return folder_; }
  [[nodiscard]] const TLimits& Limits() const { return settings_.limits; }

 private:
  // A file's probe, kept while the file stays as it was: the client asks for
  // a recording's length and then starts it, and both need the probe.
  struct TProbe {
    TFileIdentity file;
    TMediaInfo info;
  };
  struct TSession {
    std::filesystem::path directory;  // empty before the first listing
    std::vector<TEntry> listing;
    int channelSpace = 0;
    std::shared_ptr<TStream> stream;
    std::optional<TProbe> lastProbe;
    std::chrono::steady_clock::time_point lastRequest;
  };
  using TQuery = std::map<std::string, std::string, std::less<>>;

  // Handle without the ending of the streams of forgotten addresses.
  [[nodiscard]] TOutcome Dispatch(const THttpRequest& request, const std::string& client,
                                  const std::string& local);
  // The state of `client`, made when it has none, as of a request now
  // (forgetting the least recently seen address when the limit is reached);
  // mutex_ held.
  [[nodiscard]] TSession& SessionOf(const std::string& client);
  // When the address or its stream was last used.
  [[nodiscard]] static std::chrono::steady_clock::time_point LastSeen(const TSession& session);
  // Forgets the least recently seen address to make room; mutex_ held. Its
  // stream is ended, and the forgetting logged, by EndForgotten.
  void ForgetLeastRecent();
  // Ends the streams of the addresses ForgetLeastRecent forgot, and logs
  // them; mutex_ not held.
  void EndForgotten();
  // Forgets the state of the addresses idle for the session time-out.
  void ForgetIdleSessions();
  // How often idle addresses are looked for.
  [[nodiscard]] static std::chrono::milliseconds SweepInterval(std::chrono::milliseconds timeout);
  [[nodiscard]] bool Authorized(const THttpRequest& request) const;
  [[nodiscard]] TServerReply FileList(const TQuery& query, const std::string& client);
  [[nodiscard]] TServerReply ChannelList(const TQuery& query, const std::string& client);
  [[nodiscard]] TServerReply QualityList() const;
  [[nodiscard]] TServerReply FileLength(const TQuery& query, const std::string& client);
  [[nodiscard]] TServerReply PlayFile(const TQuery& query, const std::string& client);
  [[nodiscard]] TServerReply PlayTV(const TQuery& query, const std::string& client);
  [[nodiscard]] TServerReply StreamUrl(const THttpRequest& request, const std::string& client,
                                       const std::string& local);
  [[nodiscard]] TServerReply Stop(const std::string& client);
  // A fetch of stream URL `name` by `client`.
  [[nodiscard]] TOutcome Fetch(std::string_view name, const std::string& client);

  // The file that row `index` of the client's last listing names, resolved
  // again and opened now; or the error reply.
  [[nodiscard]] std::variant<std::shared_ptr<const TOpenFile>, TServerReply> FileOfRow(
      const TQuery& query, const std::string& client);
  // What ffprobe tells of `file`, reusing the client's last probe when it was
  // of the same file, unchanged since.
  [[nodiscard]] std::optional<TMediaInfo> Probe(const std::string& client, const TOpenFile& file);
  // Makes a stream of ffmpeg `args` (none: an empty stream) the client's,
  // under a new random name, reading `input` (null for a live channel);
  // "OK", or the error reply.
  [[nodiscard]] TServerReply StartStream(const std::string& client, std::vector<std::string> args,
                                         std::shared_ptr<const TOpenFile> input,
                                         TStream::TOpenAgain openAgain);
  // Makes `stream` the client's stream, ending the one it had.
  void ReplaceStream(const std::string& client, std::shared_ptr<TStream> stream);
  [[nodiscard]] std::chrono::steady_clock::time_point ReadyAt() const;
  [[nodiscard]] bool DrawText();

  const TServerSettings settings_;
  const TFolder folder_;
  const std::string expectedAuthorization_;  // Base64 of "user:password"; empty: no login
  TStreamSlots streamSlots_;
  std::mutex mutex_;  // guards sessions_, forgotten_ and drawText_
  std::map<std::string, TSession> sessions_;
  // Forgotten to make room, their streams not ended yet: by address.
  std::vector<std::pair<std::string, std::shared_ptr<TStream>>> forgotten_;
  int drawText_ = -1;       // -1 not tried yet, else 0 or 1
  TPeriodic sessionSweep_;  // last: it stops before the rest goes
};

// Quality rows offered, in code page 932, and the picture height of each
// (0: the recording's own).
struct TQuality {
  const char* utf8Name;
  int height;
};
[[nodiscard]] const std::vector<TQuality>& Qualities();
