/*
 * Turns the arguments and the environment into TOptions, or gives nothing and an explanation in
 * `error`. The order settles what wins: limits come from the environment first, so that options
 * overwrite them, while the login is looked up last and only for the half no option gave. The
 * kLimitOptions table ties each limit's option, variable and TLimits field together, and both
 * passes go through TakeLimit, so they accept the same values. Complete then checks what can only
 * be judged once all arguments are read.
 */
#include "sample-server/Options.h"

#include <cmath>
#include <cstdlib>

#include "sample-server/HttpMessage.h"

namespace {

bool ParseListen(const std::string& text, TOptions& options) {
  // The last colon splits off the port, as an IPv6 host has colons of its own: "[::1]:40001" gives
  // "[::1]" and 40001, and the brackets are then dropped.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::optional<int32_t> port = ParseDecimal(text.substr(colon + 1));
  // Both parts are checked before either is stored, so a refused text leaves `options` as it was.
  // Port 0 passes, which lets the system choose a free port when binding.
  if (host.empty() || !port || *port < 0 || *port > 65535) return false;
  options.listenHost = host;
  options.listenPort = static_cast<uint16_t>(*port);
  return true;
}

// The longest time limit an option takes: a day.
constexpr double kMaxLimitSeconds = 86400;

bool ParseSeconds(const std::string& text, std::chrono::milliseconds& out,
                  double maxSeconds = 3600) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, as strtod leaves `end` at its closing null and it would pass as
  // 0. "1.5s" fails on the leftover letter and "nan" on isfinite.
  if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
      seconds > maxSeconds) {
    return false;
  }
  // Rounds to whole milliseconds: 0.5 becomes 500, and 0.0004 becomes 0.
  out = std::chrono::milliseconds(std::llround(seconds * 1000));
  return true;
}

// Makes an unset variable the same as an empty one, since a std::string must not be built from a
// null pointer.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A limit: a time in seconds or a count, its option and its variable.
struct TLimitOption {
  const char* option;
  const char* variable;
  // A row sets either `time` or `count` and leaves the other null; TakeLimit tells the two kinds
  // apart by that.
  std::chrono::milliseconds TLimits::*time;
  size_t TLimits::*count;
};

// A row here is enough for a limit to be accepted both as an option and as a variable; UsageText
// is written separately.
const TLimitOption kLimitOptions[] = {
    {"--head-timeout", "TAVELIN_SAMPLE_HEAD_TIMEOUT", &TLimits::headTimeout, nullptr},
    {"--send-timeout", "TAVELIN_SAMPLE_SEND_TIMEOUT", &TLimits::sendTimeout, nullptr},
    {"--probe-timeout", "TAVELIN_SAMPLE_PROBE_TIMEOUT", &TLimits::probeTimeout, nullptr},
    {"--session-timeout", "TAVELIN_SAMPLE_SESSION_TIMEOUT", &TLimits::sessionTimeout, nullptr},
    {"--max-addresses", "TAVELIN_SAMPLE_MAX_ADDRESSES", nullptr, &TLimits::addresses},
    {"--max-connections", "TAVELIN_SAMPLE_MAX_CONNECTIONS", nullptr, &TLimits::connections},
    {"--max-streams", "TAVELIN_SAMPLE_MAX_STREAMS", nullptr, &TLimits::streams},
    {"--max-address-streams", "TAVELIN_SAMPLE_MAX_ADDRESS_STREAMS", nullptr,
     &TLimits::streamsPerAddress},
};

// The pointer leads into the static table, so it stays valid; null means that the name is no
// limit.
const TLimitOption* FindLimit(const std::string& option) {
  for (const TLimitOption& limit : kLimitOptions) {
    if (option == limit.option) return &limit;
  }
  return nullptr;
}

// Sets `limit` from `text`: seconds above 0 (up to an hour) or a count from
// 1 to 100000. False (and `error` set) when it does not fit.
bool TakeLimit(const TLimitOption& limit, const std::string& text, TLimits& limits,
               std::string& error) {
  if (limit.time != nullptr) {
    std::chrono::milliseconds time{};
    // The test for above 0 comes after the rounding, so 0.0004 seconds is refused here although
    // ParseSeconds takes it.
    if (ParseSeconds(text, time, kMaxLimitSeconds) && time.count() > 0) {
      // The member pointer picks the field of `limits`; `limit.time` is evaluated before the .* is
      // applied.
      limits.*limit.time = time;
      return true;
    }
    error = std::string(limit.option) + " wants seconds above 0, up to 86400, e.g. 30 or 0.5";
    return false;
  }
  const std::optional<int32_t> count = ParseDecimal(text);
  // With the range checked first, the cast to size_t never meets a negative number.
  if (count && *count >= 1 && *count <= 100000) {
    limits.*limit.count = static_cast<size_t>(*count);
    return true;
  }
  error = std::string(limit.option) + " wants a count from 1 to 100000";
  return false;
}

// The limits set in the environment; the command line may override them.
bool TakeLimitsFromEnvironment(TLimits& limits, std::string& error) {
  for (const TLimitOption& limit : kLimitOptions) {
    const char* value = std::getenv(limit.variable);
    // A variable set to nothing counts as unset and leaves the default in place.
    if (value == nullptr || *value == '\0') continue;
    if (!TakeLimit(limit, value, limits, error)) {
      // TakeLimit names the option, so the variable is put in front to show where the value came
      // from: "TAVELIN_SAMPLE_MAX_STREAMS: --max-streams wants a count from 1 to 100000".
      error = std::string(limit.variable) + ": " + error;
      return false;
    }
  }
  return true;
}

// Takes option `name` with its `value` into `options`; false (and `error`
// set) when the value does not fit.
bool TakeOption(const std::string& name, const std::string& value, TOptions& options,
                std::string& error) {
  if (const TLimitOption* limit = FindLimit(name)) {
    return TakeLimit(*limit, value, options.limits, error);
  }
  if (name == "--root") {
    options.root = value;
  } else if (name == "--listen") {
    if (!ParseListen(value, options)) {
      error = "--listen wants ADDRESS:PORT, e.g. 127.0.0.1:40001";
      return false;
    }
  } else if (name == "--channels") {
    options.channels = value;
  } else if (name == "--ready-after") {
    if (!ParseSeconds(value, options.readyAfter)) {
      error = "--ready-after wants seconds from 0 to 3600, e.g. 2 or 0.5";
      return false;
    }
  } else if (name == "--user") {
    options.user = value;
  } else {
    // Any name not matched above ends up here, so the caller must have passed it through IsOption
    // first. A new option needs a branch here as well as its name there, or its value would be
    // stored as the password.
    options.password = value;
  }
  return true;
}

bool IsOption(const std::string& name) {
  return name == "--root" || name == "--listen" || name == "--channels" ||
         name == "--ready-after" || name == "--user" || name == "--password" ||
         FindLimit(name) != nullptr;
}

// What the options say together: the login from the environment when not
// given, and the mistakes no single option shows.
bool Complete(TOptions& options, bool haveUser, bool havePassword, std::string& error) {
  // Goes by whether the option was given, not by whether it is empty: "--user=" keeps an empty
  // name even when the variable is set.
  if (!haveUser) options.user = Environment("TAVELIN_SAMPLE_USER");
  if (!havePassword) options.password = Environment("TAVELIN_SAMPLE_PASSWORD");
  if (options.root.empty()) {
    error = "--root is required: the folder of recordings to serve";
    return false;
  }
  // Refuses only one half without the other; two empty values pass.
  if (options.user.empty() != options.password.empty()) {
    error = "a login needs both a user name and a password";
    return false;
  }
  return true;
}

}  // namespace

// `error` means something only when nothing is returned. When an option is repeated, the last
// value wins, as each one overwrites the field.
std::optional<TOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  TOptions options;
  if (!TakeLimitsFromEnvironment(options.limits, error)) return std::nullopt;
  bool haveUser = false;
  bool havePassword = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first '=' only, so "--password=a=b" gives the value "a=b".
    if (const size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Help ends the parsing at once, so --root is not required and later arguments are not looked
    // at. A bad limit in the environment has already failed before this.
    if (name == "--help" || name == "-h") {
      options.help = true;
      return options;
    }
    if (!IsOption(name)) {
      error = "unknown option " + name;
      return std::nullopt;
    }
    if (!value && i + 1 >= args.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    // The next argument is taken whatever it looks like, even with leading dashes, and the index
    // moves on so that it is not read as an option.
    if (!value) value = args[++i];
    if (!TakeOption(name, *value, options, error)) return std::nullopt;
    haveUser = haveUser || name == "--user";
    havePassword = havePassword || name == "--password";
  }
  if (!Complete(options, haveUser, havePassword, error)) return std::nullopt;
  return options;
}

// The defaults in this text are typed by hand and repeat those of TLimits, such as 20 for
// headTimeout's 20000 ms, so a change there has to be made here too.
std::string UsageText() {
  return "usage: tavelin-sample-server --root DIR [options]\n"
         "Serves the TavelinClient interface over a folder of recordings.\n"
         "  --root DIR              the folder of recordings (required)\n"
         "  --listen ADDRESS:PORT   where to listen (default 127.0.0.1:40001)\n"
         "  --channels FILE         channel list: UTF-8 lines \"SPACE NAME\", SPACE 0, 1 or 2\n"
         "                          (default: a built-in sample list)\n"
         "  --ready-after SECONDS   how long GetStreamURL stays empty after a start (default 2)\n"
         "  --user NAME             ask for this login (Basic authentication)...\n"
         "  --password TEXT         ...with this password; both or neither\n"
         "Limits (each also from the variable TAVELIN_SAMPLE_ and its name in capitals,\n"
         "dashes as underscores, e.g. TAVELIN_SAMPLE_HEAD_TIMEOUT):\n"
         "  --head-timeout SECONDS  to receive a request head, from its first byte (20)\n"
         "  --send-timeout SECONDS  a client may take none of what is sent to it (30);\n"
         "                          a stream's reader that stops is then let go\n"
         "  --probe-timeout SECONDS ffprobe may take over a recording (5)\n"
         "  --session-timeout SECONDS\n"
         "                          an address's folder, rows and stream are forgotten\n"
         "                          this long after its last request (86400: a day)\n"
         "  --max-addresses N       addresses whose state is kept (64); one more makes\n"
         "                          the server forget the least recently seen\n"
         "  --max-connections N     open at once (128); one address gets a quarter\n"
         "  --max-streams N         streams sent at once, each an ffmpeg (8)...\n"
         "  --max-address-streams N ...and to one address (2)\n"
         "Environment: TAVELIN_SAMPLE_USER, TAVELIN_SAMPLE_PASSWORD stand for --user and\n"
         "--password; prefer them, as a command line can be read by every user of the machine.\n";
}
