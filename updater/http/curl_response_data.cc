#include "updater/http/curl_response_data.h"

namespace com::quorvex::updater::http {

namespace {

// Headers are small; a server that sends megabytes of them is not an update server.
constexpr size_t kMaxHeaderBytes = 1u << 20;

}  // namespace

CurlResponseData::CurlResponseData(ProgressListener listener, uint64_t maxBodySize)
    : listener_(std::move(listener)), max_body_size_(maxBodySize) {}

bool CurlResponseData::append(PacketType type, const char* data, size_t size) {
  if (type == PacketType::HEADERS) {
    if (headers_.size() + size > kMaxHeaderBytes) {
      return false;
    }
    headers_.insert(headers_.end(), data, data + size);
    return true;
  }
  if (static_cast<uint64_t>(body_.size()) + size > max_body_size_) {
    body_too_large_ = true;
    return false;
  }
  body_.insert(body_.end(), data, data + size);
  if (listener_) {
    try {
      listener_(size);
    } catch (...) {
      listener_failure_ = std::current_exception();
      return false;
    }
  }
  return true;
}

void CurlResponseData::close() {
  std::vector<uint8_t>().swap(headers_);
  std::vector<uint8_t>().swap(body_);
}

}  // namespace com::quorvex::updater::http
