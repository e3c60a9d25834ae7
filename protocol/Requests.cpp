#include "protocol/Requests.h"

#include <string>

#include "common/IntFromText.h"

namespace Requests {

// The numbers go in as signed decimal; nothing in the texts is escaped.

std::string BaseUrl(std::string_view host, int32_t port) {
  std::string url = "http://";
  url.append(host);
  url += ':';
  url += std::to_string(port);
  // The request texts start without a slash, so the base has to end with one.
  url += '/';
  return url;
}

std::string GetFileList(int32_t dir) {
  return "GetFileList?dir=" + std::to_string(dir);
}

std::string GetChannelList(int32_t space) {
  return "GetChannelList?space=" + std::to_string(space);
}

std::string GetQualityList() {
  return "GetQualityList";
}

std::string PlayTV(int32_t channel, int32_t quality) {
  return "PlayTV?channel=" + std::to_string(channel) + "&quality=" + std::to_string(quality);
}

std::string GetFileLength(int32_t file) {
  return "GetFileLength?file=" + std::to_string(file);
}

std::string PlayFile(int32_t file, int32_t quality, int32_t startTime) {
  return "PlayFile?file=" + std::to_string(file) + "&quality=" + std::to_string(quality) +
         "&starttime=" + std::to_string(startTime);
}

std::string GetStreamURL() {
  return "GetStreamURL";
}

std::string Stop() {
  return "Stop";
}

}  // namespace Requests

// The 0 is IntFromText's fallback, so a reply of "0" and one that is no integer look alike to the
// caller.
int32_t ReadIntegerReply(std::string_view body) {
  return IntFromText(body, 0);
}
