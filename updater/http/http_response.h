#ifndef UPDATER_HTTP_HTTP_RESPONSE_H_
#define UPDATER_HTTP_HTTP_RESPONSE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace com::quorvex::updater::http {

// Whatever status the server sent: judging it is the caller's task.
struct HttpResponse {
  int32_t statusCode = 0;
  // The header bytes of every response on the way (redirects included), trimmed and split at
  // "\r\n".
  std::vector<std::string> headers;
};

struct HttpTextResponse : HttpResponse {
  std::string body;  // UTF-8, up to the first zero byte.
};

// The body went to the request's sink as it arrived (decoded when the server compressed it).
struct HttpFileResponse : HttpResponse {};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_HTTP_RESPONSE_H_
