#include "server/HttpClient.h"

#include <optional>

#include "server/Base64.h"
#include "server/CookieJar.h"
#include "server/HttpConnection.h"
#include "server/HttpReply.h"
#include "server/HttpRequest.h"
#include "server/Url.h"

struct THttpClient::Impl {
  THttpConnection connection;
  TCookieJar cookies;
  std::string authorization;  // empty: no credentials

  // Sends the request and reads the reply on a connection to the URL's
  // server, opening one when there is none that can be used again.
  THttpReply Exchange(const TUrl& url, const std::string& request);
};

THttpReply THttpClient::Impl::Exchange(const TUrl& url, const std::string& request) {
  for (;;) {
    const bool reused = connection.IsOpenTo(url.host, url.port) && connection.IsReusable();
    if (!reused) connection.Open(url.host, url.port);
    const uint64_t receivedBefore = connection.Reader().BytesReceived();
    try {
      connection.Send(request);
      return connection.Reader().Read();
    } catch (...) {
      connection.Close();
      // The server may close a kept connection just as the request goes out.
      // With not one byte of reply, the request is sent once more, on a new
      // connection; a request on a new connection is never sent twice.
      const bool noReply = connection.Reader().BytesReceived() == receivedBefore;
      if (!reused || !noReply) throw;
    }
  }
}

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {}

THttpClient::~THttpClient() = default;

void THttpClient::SetBasicAuthentication(std::string username, std::string password) {
  impl_->authorization = "Basic " + Base64Encode(username + ':' + password);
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
