/*
 * Reads what a peer process has written to a file, polls for conditions on it, and converts
 * between bytes and hex text. Each read starts again at the top of the file and keeps no position,
 * so a record that was incomplete in one call can appear in a later one. A file that cannot be
 * opened yields no records.
 */
#include "tests/support/record_file.h"

#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace test_support {

std::vector<nlohmann::json> readJsonLines(const std::string& path) {
  std::vector<nlohmann::json> records;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the file only when it found no "\n". After a complete last line
    // eof is not set yet; the next getline fails and ends the loop.
    if (in.eof()) {
      break;  // No "\n" yet: the peer is still writing this line.
    }
    if (line.empty()) {
      continue;
    }
    nlohmann::json record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // Stops instead of skipping, so the result is always an unbroken run from the start of the
    // file.
    if (record.is_discarded()) {
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Tested before the deadline, so even a zero timeout evaluates the condition once.
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // The peer only writes a file; look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::string fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) {
    throw std::invalid_argument("odd length of hex text");
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      throw std::invalid_argument("not a hex digit");
    }
    // "7f" gives 7 * 16 + 15 = 127.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string toHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed; without the cast, byte 0xff would be -1 and index outside kDigits.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace test_support
