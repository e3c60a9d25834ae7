#pragma once

#include <string>
#include <string_view>

#include "protocol/Url.h"

// The bytes of one GET request for `url`: the request line, then "Host",
// "Accept" and "User-Agent", then "Authorization" and "Cookie" when their
// values are not empty, then the empty line. Nothing else is ever sent.
[[nodiscard]] std::string BuildGetRequest(const TUrl& url, std::string_view authorization,
                                          std::string_view cookie);
