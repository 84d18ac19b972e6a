#ifndef UPDATER_HTTP_CURL_REQUEST_DATA_H_
#define UPDATER_HTTP_CURL_REQUEST_DATA_H_

#include <curl/curl.h>

#include <string>

namespace com::quorvex::updater::http {

// One request: its URL and its easy handle. Every libcurl result passes through verify(), which
// throws HttpResponseException("Unexpected curl verify: " + libcurl's text) on failure.
class CurlRequestData {
 public:
  // Throws HttpResponseException("Curl request init failed!") when libcurl gives no handle.
  explicit CurlRequestData(std::string url);
  ~CurlRequestData();
  CurlRequestData(const CurlRequestData&) = delete;
  CurlRequestData& operator=(const CurlRequestData&) = delete;

  const std::string& url() const { return url_; }
  CURL* handle() const { return handle_; }

  void setOption(CURLoption option, long value);
  void setOption(CURLoption option, const std::string& value);
  void setOption(CURLoption option, void* value);
  template <typename Function>
  void setCallback(CURLoption option, Function* function) {
    verify(curl_easy_setopt(handle_, option, function));
  }

  long responseCode();
  void* privateData();

  CURLcode perform();
  void close();

  static void verify(CURLcode code);

 private:
  std::string url_;
  CURL* handle_ = nullptr;
};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_CURL_REQUEST_DATA_H_
