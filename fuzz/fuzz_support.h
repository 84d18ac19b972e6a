#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Helpers that the fuzz targets share. Each target is one LLVMFuzzerTestOneInput; the same source
// builds into a libFuzzer program (-DWVN_FUZZ=ON, clang) and into a replay program of its corpus
// (the normal build, registered in CTest).
namespace fuzz {

// A property that must hold for every input; a broken one aborts so that the input is kept.
[[noreturn]] void fail(const char* file, int line, const char* condition);

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::fail(__FILE__, __LINE__, #condition))

inline std::string_view asText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every `separator`; an empty input gives no pieces.
std::vector<std::string> split(std::string_view input, char separator);

// Takes leading bytes of the input as small control values, leaving the rest as payload.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next byte, or 0 when the input is used up.
  uint8_t takeByte() {
    if (size_ == 0)
      return 0;
    --size_;
    return *data_++;
  }

  bool takeBool() { return (takeByte() & 1) != 0; }

  // Everything that is left.
  std::string_view rest() const { return asText(data_, size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H
