/*
 * Joins the request into one string, with the caller's texts put in unchanged, so none of them may
 * hold a line break.
 */
#include "protocol/HttpRequest.h"

std::string BuildGetRequest(const TUrl& url, std::string_view authorization,
                            std::string_view cookie) {
  std::string request;
  // The 160 bytes cover the fixed text and a port, so the string need not regrow.
  request.reserve(160 + url.target.size() + url.host.size() + authorization.size() + cookie.size());
  request += "GET ";
  request += url.target;
  request += " HTTP/1.1\r\nHost: ";
  request += url.HostHeader();
  request +=
      "\r\nAccept: text/html, */*\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  if (!authorization.empty()) {
    request += "Authorization: ";
    request += authorization;
    request += "\r\n";
  }
  if (!cookie.empty()) {
    request += "Cookie: ";
    request += cookie;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}
