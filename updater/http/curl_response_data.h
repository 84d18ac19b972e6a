#ifndef UPDATER_HTTP_CURL_RESPONSE_DATA_H_
#define UPDATER_HTTP_CURL_RESPONSE_DATA_H_

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <vector>

#include "updater/http/packet_type.h"

namespace com::quorvex::updater::http {

// What one request collects while libcurl runs it.
class CurlResponseData {
 public:
  using ProgressListener = std::function<void(size_t chunkSize)>;
  // Takes each body chunk as it arrives, with the status of the response that carries it; false
  // stops the transfer.
  using BodySink = std::function<bool(int32_t statusCode, std::span<const uint8_t> chunk)>;

  // Without a sink the body is kept in memory.
  CurlResponseData(ProgressListener listener, uint64_t maxBodySize, BodySink sink = {});

  // The handle whose response status the sink is given.
  void setHandle(CURL* handle) { handle_ = handle; }

  // Takes a chunk; false stops the transfer (the body grew past its limit, or the sink or the
  // listener failed; their failure is kept for the caller). A chunk that would pass the limit
  // reaches neither the body nor the sink. May throw std::bad_alloc while keeping bytes.
  bool append(PacketType type, const char* data, size_t size);

  const std::vector<uint8_t>& headers() const { return headers_; }
  std::vector<uint8_t>& body() { return body_; }
  bool bodyTooLarge() const { return body_too_large_; }
  std::exception_ptr callbackFailure() const { return callback_failure_; }

  void close();

 private:
  int32_t statusCode() const;

  ProgressListener listener_;
  uint64_t max_body_size_;
  BodySink sink_;
  CURL* handle_ = nullptr;
  std::vector<uint8_t> headers_;
  std::vector<uint8_t> body_;
  uint64_t body_size_ = 0;
  bool body_too_large_ = false;
  std::exception_ptr callback_failure_;
};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_CURL_RESPONSE_DATA_H_
