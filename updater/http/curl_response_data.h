#ifndef UPDATER_HTTP_CURL_RESPONSE_DATA_H_
#define UPDATER_HTTP_CURL_RESPONSE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "updater/http/packet_type.h"

namespace com::quorvex::updater::http {

// What one request collects while libcurl runs it.
class CurlResponseData {
 public:
  using ProgressListener = std::function<void(size_t chunkSize)>;

  CurlResponseData(ProgressListener listener, uint64_t maxBodySize);

  // Appends a chunk; false stops the transfer (the body grew past its limit, or the listener
  // failed; the listener's failure is kept for the caller).
  bool append(PacketType type, const char* data, size_t size);

  const std::vector<uint8_t>& headers() const { return headers_; }
  std::vector<uint8_t>& body() { return body_; }
  bool bodyTooLarge() const { return body_too_large_; }
  std::exception_ptr listenerFailure() const { return listener_failure_; }

  void close();

 private:
  ProgressListener listener_;
  uint64_t max_body_size_;
  std::vector<uint8_t> headers_;
  std::vector<uint8_t> body_;
  bool body_too_large_ = false;
  std::exception_ptr listener_failure_;
};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_CURL_RESPONSE_DATA_H_
