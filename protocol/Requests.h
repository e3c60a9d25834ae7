#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The request texts of the server interface, appended to the base URL.
namespace Requests {
[[nodiscard]] std::string BaseUrl(std::string_view host, int32_t port);  // "http://%s:%d/"
[[nodiscard]] std::string GetFileList(int32_t dir);
[[nodiscard]] std::string GetChannelList(int32_t space);
[[nodiscard]] std::string GetQualityList();
[[nodiscard]] std::string PlayTV(int32_t channel, int32_t quality);
[[nodiscard]] std::string GetFileLength(int32_t file);
[[nodiscard]] std::string PlayFile(int32_t file, int32_t quality, int32_t startTime);
[[nodiscard]] std::string GetStreamURL();
[[nodiscard]] std::string Stop();
}  // namespace Requests

// The file length reply: an integer and nothing else, 0 otherwise.
[[nodiscard]] int32_t ReadIntegerReply(std::string_view body);
