#ifndef UPDATER_HTTP_HTTP_CLIENT_H_
#define UPDATER_HTTP_HTTP_CLIENT_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "updater/http/curl_request_data.h"
#include "updater/http/curl_response_data.h"
#include "updater/http/http_response.h"

namespace com::quorvex::updater::http {

// Blocking HTTP GET requests to the update server on libcurl's easy interface. One client per
// command run; every request has its own handle and is tried once (retries are the caller's).
// Failures throw HttpException subclasses; HTTP error statuses are not failures.
class HttpClient {
 public:
  using ProgressListener = CurlResponseData::ProgressListener;
  using BodySink = CurlResponseData::BodySink;

  static constexpr long kConnectTimeoutMs = 15000;
  // CURLOPT_TIMEOUT counts seconds: a transfer may take about 83 hours; the low-speed rule ends
  // a stalled one long before.
  static constexpr long kTotalTimeout = 300000;
  static constexpr long kLowSpeedLimit = 500;
  static constexpr long kLowSpeedTime = 30;
  // A loop of redirects ends here instead of going on for the whole transfer time.
  static constexpr long kMaxRedirects = 30;
  static constexpr long kSslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;
  static constexpr const char* kUserAgent = "Trevalin V (MacOS x64) 5.5.6.2489 ";
  // The version description is a small JSON text.
  static constexpr uint64_t kMaxTextBodySize = 64u << 20;
  static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

  // Only the tests reach this: it lets a test trust its own certificate authority, which
  // Debian's libcurl would otherwise never read (it ignores SSL_CERT_FILE and CURL_CA_BUNDLE).
  struct TestSettings {
    std::string caFile;
  };

  HttpClient(std::optional<std::string> proxyUrl,
             std::optional<std::string> proxyUser,
             std::optional<std::string> proxyPassword,
             bool sslCertCheck);
  HttpClient(std::optional<std::string> proxyUrl,
             std::optional<std::string> proxyUser,
             std::optional<std::string> proxyPassword,
             bool sslCertCheck,
             TestSettings testSettings);

  // The body as UTF-8 text up to its first zero byte. A body larger than `maxBodySize` fails the
  // request.
  HttpTextResponse getText(const std::string& url, uint64_t maxBodySize = kMaxTextBodySize);
  // The body is not kept: each chunk goes to `sink` as it arrives, then `listener` gets its size.
  // A chunk that would make the body larger than `maxBodySize` reaches neither and fails the
  // request; so does a sink that returns false.
  HttpFileResponse getFile(const std::string& url,
                           const ProgressListener& listener,
                           const BodySink& sink,
                           uint64_t maxBodySize = kNoLimit);

  const std::optional<std::string>& proxyUrl() const { return proxy_url_; }
  const std::optional<std::string>& proxyUser() const { return proxy_user_; }
  bool sslCertCheck() const { return ssl_cert_check_; }

 private:
  struct Request {
    std::unique_ptr<CurlRequestData> request;
    std::unique_ptr<CurlResponseData> response;
  };
  struct Performed {
    int32_t statusCode = 0;
    std::vector<std::string> headers;
  };

  Request createCurlRequest(const std::string& url,
                            const ProgressListener& listener,
                            uint64_t maxBodySize,
                            const BodySink& sink = {});
  Performed processResponse(Request& request);

  std::optional<std::string> proxy_url_;
  std::optional<std::string> proxy_user_;
  std::optional<std::string> proxy_password_;
  bool ssl_cert_check_;
  std::optional<std::string> ca_file_;
};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_HTTP_CLIENT_H_
