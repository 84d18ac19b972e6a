/*
 * Runs blocking GET requests, each on its own easy handle, and returns the status, the header
 * lines and, for text, the decoded body. getText and getFile both set up the handle and its
 * response collector in createCurlRequest, then run them in processResponse. During the transfer
 * libcurl calls onPacket, which passes chunks to CurlResponseData::append. A refused chunk aborts
 * the transfer, and processResponse then throws the most specific reason it finds. On success it
 * closes the handle, while the collected bytes stay until the public method closes the response.
 */
#include "updater/http/http_client.h"

#include <cctype>
#include <mutex>
#include <string_view>

#include "updater/http/http_exceptions.h"
#include "updater/util/encoding/utf8.h"

namespace com::quorvex::updater::http {

namespace {

// Nothing may unwind through libcurl's C frames: any failure in a callback, an allocation that
// fails among them, becomes libcurl's write failure.
template <PacketType kType>
size_t onPacket(char* data, size_t size, size_t count, void* reference) noexcept {
  try {
    const size_t n = size * count;
    auto* response = static_cast<CurlResponseData*>(reference);
    // libcurl treats a result other than n as a write error, so 0 aborts the transfer.
    return response->append(kType, data, n) ? n : 0;
  } catch (...) {
    return 0;
  }
}

// `prefix` must be lower case, since only `text` is lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// Trimming drops the blank line that ends the headers, so "A: 1\r\nB: 2\r\n\r\n" gives two
// entries. After a redirect the buffer holds the headers of each response in turn, and an empty
// entry separates one response from the next.
std::vector<std::string> splitHeaderLines(const std::vector<uint8_t>& bytes) {
  const std::string text = util::decodeUtf8Text(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const std::string_view blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  std::vector<std::string> lines;
  if (first == std::string::npos) {
    // Blank input gives one empty line, not an empty list.
    lines.emplace_back();
    return lines;
  }
  const size_t last = text.find_last_not_of(blanks);
  const std::string_view trimmed = std::string_view(text).substr(first, last - first + 1);
  size_t start = 0;
  while (true) {
    const size_t end = trimmed.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(trimmed.substr(start));
      return lines;
    }
    lines.emplace_back(trimmed.substr(start, end - start));
    start = end + 2;
  }
}

void initializeCurlOnce() {
  // Global setup must finish before the first easy handle is made; call_once also makes clients
  // constructed on other threads wait for it.
  static std::once_flag once;
  // Never cleaned up: the process ends soon after its one command.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

HttpClient::HttpClient(std::optional<std::string> proxyUrl,
                       std::optional<std::string> proxyUser,
                       std::optional<std::string> proxyPassword,
                       bool sslCertCheck)
    : proxy_url_(std::move(proxyUrl)),
      proxy_user_(std::move(proxyUser)),
      proxy_password_(std::move(proxyPassword)),
      ssl_cert_check_(sslCertCheck) {
  initializeCurlOnce();
}

HttpClient::HttpClient(std::optional<std::string> proxyUrl,
                       std::optional<std::string> proxyUser,
                       std::optional<std::string> proxyPassword,
                       bool sslCertCheck,
                       TestSettings testSettings)
    : HttpClient(std::move(proxyUrl),
                 std::move(proxyUser),
                 std::move(proxyPassword),
                 sslCertCheck) {
  ca_file_ = std::move(testSettings.caFile);
}

HttpTextResponse HttpClient::getText(const std::string& url, uint64_t maxBodySize) {
  Request request = createCurlRequest(url, {}, maxBodySize);
  Performed performed = processResponse(request);
  HttpTextResponse response;
  response.statusCode = performed.statusCode;
  response.headers = std::move(performed.headers);
  // A reference into the response, so the text must be decoded before close() below frees these
  // bytes.
  const std::vector<uint8_t>& body = request.response->body();
  response.body = util::decodeUtf8Text(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  request.response->close();
  return response;
}

HttpFileResponse HttpClient::getFile(const std::string& url,
                                     const ProgressListener& listener,
                                     const BodySink& sink,
                                     uint64_t maxBodySize) {
  Request request = createCurlRequest(url, listener, maxBodySize, sink);
  Performed performed = processResponse(request);
  HttpFileResponse response;
  response.statusCode = performed.statusCode;
  response.headers = std::move(performed.headers);
  request.response->close();
  return response;
}

HttpClient::Request HttpClient::createCurlRequest(const std::string& url,
                                                  const ProgressListener& listener,
                                                  uint64_t maxBodySize,
                                                  const BodySink& sink) {
  // Both objects live on the heap, so the pointers handed to libcurl stay valid when `result`
  // moves to the caller.
  Request result;
  result.request = std::make_unique<CurlRequestData>(url);
  result.response = std::make_unique<CurlResponseData>(listener, maxBodySize, sink);
  // Lets the sink be told the status of the response that carries a chunk, while the transfer is
  // still running.
  result.response->setHandle(result.request->handle());
  CurlRequestData& request = *result.request;
  void* reference = result.response.get();

  request.setOption(CURLOPT_URL, url);
  request.setOption(CURLOPT_USERAGENT, std::string(kUserAgent));
  // Both callbacks receive the same pointer; the template argument is what tells header bytes from
  // body bytes.
  request.setCallback(CURLOPT_HEADERFUNCTION, &onPacket<PacketType::HEADERS>);
  request.setOption(CURLOPT_HEADERDATA, reference);
  request.setCallback(CURLOPT_WRITEFUNCTION, &onPacket<PacketType::BODY>);
  request.setOption(CURLOPT_WRITEDATA, reference);
  request.setOption(CURLOPT_PRIVATE, reference);
  request.setOption(CURLOPT_ACCEPT_ENCODING, std::string());
  request.setOption(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  request.setOption(CURLOPT_TIMEOUT, kTotalTimeout);
  // Together these two end a transfer that stays below 500 bytes a second for 30 seconds.
  request.setOption(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  request.setOption(CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
  request.setOption(CURLOPT_FOLLOWLOCATION, 1L);
  request.setOption(CURLOPT_MAXREDIRS, kMaxRedirects);
  // Only the web protocols, and a secure request is never redirected to a plain one.
  request.setOption(CURLOPT_PROTOCOLS_STR, std::string("http,https"));
  request.setOption(CURLOPT_REDIR_PROTOCOLS_STR,
                    std::string(startsWithNoCase(url, "https://") ? "https" : "http,https"));
  request.setOption(CURLOPT_SSL_VERIFYPEER, ssl_cert_check_ ? 1L : 0L);
  request.setOption(CURLOPT_SSL_VERIFYHOST, ssl_cert_check_ ? 1L : 0L);
  request.setOption(CURLOPT_SSL_OPTIONS, kSslOptions);
  // Left unset, libcurl uses its default certificate authorities.
  if (ca_file_) {
    request.setOption(CURLOPT_CAINFO, *ca_file_);
  }
  // Without a proxy URL nothing is set here, and libcurl follows proxy environment variables such
  // as https_proxy.
  if (proxy_url_) {
    request.setOption(CURLOPT_PROXY, *proxy_url_);
    // User and password go separately, so that a ":" in the user name cannot shift them.
    if (proxy_user_ && proxy_password_) {
      request.setOption(CURLOPT_PROXYUSERNAME, *proxy_user_);
      request.setOption(CURLOPT_PROXYPASSWORD, *proxy_password_);
    }
  }
  return result;
}

HttpClient::Performed HttpClient::processResponse(Request& request) {
  const CURLcode result = request.request->perform();
  // Checked before `result`, which holds only a general write error when a callback threw;
  // rethrowing gives the caller the sink's or listener's own exception.
  if (const std::exception_ptr failure = request.response->callbackFailure()) {
    std::rethrow_exception(failure);
  }
  // An oversized body also shows up in `result` as a write error, so this must come before
  // verify() to give the clearer message.
  if (request.response->bodyTooLarge()) {
    throw HttpResponseException("Unexpected curl verify: response body is larger than allowed");
  }
  // A sink that returned false and headers past their limit fail here, as libcurl's write error. A
  // status such as 404 passes and is returned to the caller.
  CurlRequestData::verify(result);
  Performed performed;
  // The status and the private pointer are read from the handle, so both must be fetched before
  // close() below.
  performed.statusCode = static_cast<int32_t>(request.request->responseCode());
  auto* response = static_cast<CurlResponseData*>(request.request->privateData());
  // The transfer succeeded, yet no response status was received.
  if (performed.statusCode == 0) {
    const char* text = curl_easy_strerror(result);
    throw HttpResponseException(std::string("Error: ") + (text ? text : "null"));
  }
  performed.headers = splitHeaderLines(response->headers());
  // The response still holds the raw handle, so no chunk may be appended to it after this.
  request.request->close();
  return performed;
}

}  // namespace com::quorvex::updater::http
