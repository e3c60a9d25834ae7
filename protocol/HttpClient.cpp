#include "protocol/HttpClient.h"

#include <optional>

#include "protocol/Base64.h"
#include "protocol/CookieJar.h"
#include "protocol/HttpConnection.h"
#include "protocol/HttpReply.h"
#include "protocol/HttpRequest.h"
#include "protocol/Url.h"

struct THttpClient::Impl {
  THttpConnection connection;
  TCookieJar cookies;
  std::string authorization;  // empty: no credentials

  // Sends the request once and reads the reply on a connection to the URL's
  // server, opening one when there is none that can be used again.
  THttpReply Exchange(const TUrl& url, const std::string& request);
};

THttpReply THttpClient::Impl::Exchange(const TUrl& url, const std::string& request) {
  // A kept connection that the server closed, or that holds bytes nobody
  // asked for, is replaced before the request goes out.
  if (!connection.IsOpenTo(url.host, url.port) || !connection.IsReusable()) {
    connection.Open(url.host, url.port);
  }
  try {
    connection.Send(request);
    return connection.Reader().Read();
  } catch (...) {
    // Never sent again: the server may have acted on it already.
    connection.Close();
    throw;
  }
}

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {}

THttpClient::~THttpClient() = default;

void THttpClient::SetBasicAuthentication(std::string username, std::string password) {
  impl_->authorization = "Basic " + Base64Encode(username + ':' + password);
}

void THttpClient::SetGiveUpCheck(std::function<bool()> check) {
  impl_->connection.SetGiveUpCheck(std::move(check));
}

void THttpClient::SetConnectTimeout(std::chrono::milliseconds timeout) {
  impl_->connection.SetConnectTimeout(timeout);
}

std::string THttpClient::Get(const std::string& url) {
  const std::optional<TUrl> parsed = ParseUrl(url);
  if (!parsed) throw THttpError("malformed URL");

  const std::string request = BuildGetRequest(
      *parsed, impl_->authorization, impl_->cookies.HeaderFor(parsed->host, parsed->Path()));
  THttpReply reply = impl_->Exchange(*parsed, request);

  for (const THttpHeader& header : reply.headers) {
    if (header.Is("Set-Cookie")) impl_->cookies.Store(parsed->host, parsed->Path(), header.value);
  }
  if (reply.closeConnection) impl_->connection.Close();
  if (!reply.Succeeded()) throw THttpError("the server answered " + std::to_string(reply.status));
  return std::move(reply.body);
}
