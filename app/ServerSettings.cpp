/*
 * Carries the server and player values between the settings file's record and the running program,
 * and makes the base URL and the HTTP clients from whatever they hold at the call.
 */
#include "app/ServerSettings.h"

#include "protocol/HttpClient.h"
#include "protocol/Requests.h"
#include "settings/Settings.h"

void TServerSettings::Load(const TSettings& settings) {
  host = settings.host;
  port = settings.port;
  vlcPort = settings.vlcPort;
  vlcPath = settings.vlcPath;
  quality = settings.quality;
  username = settings.username;
}

void TServerSettings::SaveInto(TSettings& settings) const {
  settings.host = host;
  settings.port = port;
  settings.vlcPort = vlcPort;
  settings.vlcPath = vlcPath;
  settings.quality = quality;
  settings.username = username;
}

std::string TServerSettings::BaseURL() const {
  return Requests::BaseUrl(host, port);
}

std::unique_ptr<THttpClient> TServerSettings::CreateHTTP() const {
  auto http = std::make_unique<THttpClient>();
  // With only one of the two set the client gets no credentials, although HasLogin() is then true.
  if (!username.empty() && !password.empty()) http->SetBasicAuthentication(username, password);
  http->SetConnectTimeout(connectTimeout);
  return http;
}
