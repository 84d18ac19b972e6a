/*
 * Collects the headers and body of a running transfer within size limits, or hands the body to a
 * sink chunk by chunk. append runs during the transfer, and its false result makes the transfer
 * fail; body_too_large_ or callback_failure_, where set, then tells the caller why. The handle is
 * only borrowed to look up the status, so it must stay open while chunks can arrive.
 */
#include "updater/http/curl_response_data.h"

namespace com::quorvex::updater::http {

namespace {

// Headers are small; a server that sends megabytes of them is not an update server.
constexpr size_t kMaxHeaderBytes = 1u << 20;

}  // namespace

CurlResponseData::CurlResponseData(ProgressListener listener, uint64_t maxBodySize, BodySink sink)
    : listener_(std::move(listener)), max_body_size_(maxBodySize), sink_(std::move(sink)) {}

bool CurlResponseData::append(PacketType type, const char* data, size_t size) {
  if (type == PacketType::HEADERS) {
    if (headers_.size() + size > kMaxHeaderBytes) {
      return false;
    }
    headers_.insert(headers_.end(), data, data + size);
    return true;
  }
  // With a limit of 100 and 90 bytes taken, 10 more pass and 11 do not. Under the highest possible
  // limit the first test is never true, and the second catches a sum that wraps.
  if (body_size_ + size > max_body_size_ || body_size_ + size < body_size_) {
    body_too_large_ = true;
    return false;
  }
  body_size_ += size;
  if (!sink_) {
    body_.insert(body_.end(), data, data + size);
  }
  try {
    if (sink_ && !sink_(statusCode(),
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), size))) {
      // No exception is recorded here, so the caller sees libcurl's write error.
      return false;
    }
    if (listener_) {
      listener_(size);
    }
  } catch (...) {
    callback_failure_ = std::current_exception();
    return false;
  }
  return true;
}

int32_t CurlResponseData::statusCode() const {
  long code = 0;
  if (!handle_ || curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
    return 0;
  }
  return static_cast<int32_t>(code);
}

void CurlResponseData::close() {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(headers_);
  std::vector<uint8_t>().swap(body_);
}

}  // namespace com::quorvex::updater::http
