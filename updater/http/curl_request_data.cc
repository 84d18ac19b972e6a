/*
 * Owns one libcurl easy handle from its creation to its cleanup and turns libcurl's error codes
 * into exceptions. Options are set first, then perform runs the transfer. The response code and
 * the private pointer must be read before close, which drops the handle and may be called again
 * without effect.
 */
#include "updater/http/curl_request_data.h"

#include "updater/http/http_exceptions.h"

namespace com::quorvex::updater::http {

CurlRequestData::CurlRequestData(std::string url)
    : url_(std::move(url)), handle_(curl_easy_init()) {
  // A throw here skips the destructor, but there is no handle to free.
  if (!handle_) {
    throw HttpResponseException("Curl request init failed!");
  }
}

CurlRequestData::~CurlRequestData() {
  close();
}

void CurlRequestData::setOption(CURLoption option, long value) {
  verify(curl_easy_setopt(handle_, option, value));
}

void CurlRequestData::setOption(CURLoption option, const std::string& value) {
  // libcurl copies string options, CURLOPT_POSTFIELDS aside, so callers may pass temporaries.
  verify(curl_easy_setopt(handle_, option, value.c_str()));
}

void CurlRequestData::setOption(CURLoption option, void* value) {
  verify(curl_easy_setopt(handle_, option, value));
}

long CurlRequestData::responseCode() {
  long code = 0;
  verify(curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code));
  return code;
}

void* CurlRequestData::privateData() {
  char* data = nullptr;
  verify(curl_easy_getinfo(handle_, CURLINFO_PRIVATE, &data));
  return data;
}

CURLcode CurlRequestData::perform() {
  // Returned unchecked, so that the caller can look for a callback's own failure before calling
  // verify.
  return curl_easy_perform(handle_);
}

void CurlRequestData::close() {
  if (handle_) {
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
  }
}

void CurlRequestData::verify(CURLcode code) {
  if (code == CURLE_OK) {
    return;
  }
  const char* text = curl_easy_strerror(code);
  throw HttpResponseException(std::string("Unexpected curl verify: ") + (text ? text : "null"));
}

}  // namespace com::quorvex::updater::http
