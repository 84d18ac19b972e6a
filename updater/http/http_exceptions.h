#ifndef UPDATER_HTTP_HTTP_EXCEPTIONS_H_
#define UPDATER_HTTP_HTTP_EXCEPTIONS_H_

#include <stdexcept>
#include <string>

namespace com::quorvex::updater::http {

// Every failure of a request; callers catch this one type and show its message.
class HttpException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A general failure: libcurl reported an error, or a transfer ended without a response.
class HttpResponseException : public HttpException {
 public:
  using HttpException::HttpException;
};

// The client or a request is in a state that cannot go on.
class HttpIllegalStateException : public HttpException {
 public:
  using HttpException::HttpException;
};

class HttpTimeoutException : public HttpIllegalStateException {
 public:
  using HttpIllegalStateException::HttpIllegalStateException;
};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_HTTP_EXCEPTIONS_H_
