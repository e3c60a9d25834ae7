#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "protocol/HttpError.h"

// The small HTTP/1.1 client of the server interface. One client serves one
// worker: it keeps one connection open between its requests and holds the
// cookies set by replies to it. Blocking; used by one thread at a time.
class THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Sends "Authorization: Basic ..." with every request from the first on.
  // The caller decides whether credentials are wanted at all: whatever is
  // given here is sent, empty texts included.
  void SetBasicAuthentication(std::string username, std::string password);

  // Asked about once a second while a request waits (to connect, to send,
  // for the reply's bytes): true ends the request there, failed, with its
  // connection closed. None, the default: a request waits as long as it takes.
  void SetGiveUpCheck(std::function<bool()> check);

  // How long connecting to the server may wait for an answer before the
  // request fails as THttpError::TKind::Unreachable; zero, the default: as
  // long as the system lets it.
  void SetConnectTimeout(std::chrono::milliseconds timeout);

  // GET `url` ("http://host:port/target"); returns the body bytes as received.
  // Throws THttpError on any failure; a server that cannot be reached (see
  // THttpConnection::Open) as THttpError::TKind::Unreachable. The request goes out once: one that
  // failed, also on a kept connection the server dropped, is not sent again.
  [[nodiscard]] std::string Get(const std::string& url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
