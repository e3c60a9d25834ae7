#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class THttpClient;
struct TSettings;

// The server and the player as the settings page sets them: what every
// request and every player start reads. Texts are code page 932 bytes, as
// everywhere in the program. UI thread only.
struct TServerSettings {
  std::string host;
  int32_t port = 0;
  int32_t vlcPort = 0;
  std::string vlcPath;
  int32_t quality = 0;  // index into the server's quality list, -1 for none
  std::string username;
  std::string password;
  // How long a request's connection attempt waits for the server before it
  // counts as unreachable; zero: as long as the system lets it. Set while a
  // wait for a sleeping server may follow (TWakeWait).
  std::chrono::milliseconds connectTimeout{0};

  // Takes what the settings file holds (the password comes from its store).
  void Load(const TSettings& settings);
  // Puts these values into `settings`, for the settings file.
  void SaveInto(TSettings& settings) const;

  // "http://host:port/", the base of every request.
  [[nodiscard]] std::string BaseURL() const;
  // A new HTTP client for one worker, with the credentials when both are set.
  [[nodiscard]] std::unique_ptr<THttpClient> CreateHTTP() const;
  // A user name or a password is set: the player's URL then carries a login.
  [[nodiscard]] bool HasLogin() const { return !username.empty() || !password.empty(); }
};
