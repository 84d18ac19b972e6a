#ifndef FUZZ_RECORD_READER_H
#define FUZZ_RECORD_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Reads an input as small little-endian values and length-prefixed records, for the targets that
// feed a series of messages into one object. A value past the end reads as 0, a record as what
// is left.
namespace fuzz {

class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  uint8_t takeByte() { return take<uint8_t>(); }
  bool takeBool() { return (takeByte() & 1) != 0; }
  uint16_t takeU16() { return take<uint16_t>(); }
  uint32_t takeU32() { return take<uint32_t>(); }
  uint64_t takeU64() { return take<uint64_t>(); }

  std::string takeBytes(size_t count) {
    count = std::min(count, size_);
    std::string bytes(reinterpret_cast<const char*>(data_), count);
    data_ += count;
    size_ -= count;
    return bytes;
  }

  // A record: a 16-bit length and that many bytes.
  std::string takeRecord() { return takeBytes(takeU16()); }

  std::string takeRest() { return takeBytes(size_); }

 private:
  template <typename T>
  T take() {
    uint8_t bytes[sizeof(T)] = {};
    const size_t count = std::min(sizeof(T), size_);
    std::memcpy(bytes, data_, count);
    data_ += count;
    size_ -= count;
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  const uint8_t* data_;
  size_t size_;
};

// The record framing that RecordReader::takeRecord reads, for the corpus generator.
inline std::string record(std::string_view bytes) {
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(bytes.size(), 0xFFFF));
  std::string out(reinterpret_cast<const char*>(&length), sizeof(length));
  out.append(bytes.substr(0, length));
  return out;
}

}  // namespace fuzz

#endif  // FUZZ_RECORD_READER_H
