/*
 * Creates, prints, compares and checks 128-bit identifiers kept as two 64-bit words. Creation
 * fills both words with random bytes and then forces the version and variant bits. Text is
 * produced in one place from the words, and both validity checks share one scanner that differs
 * only in whether it accepts upper-case digits.
 */
#include "base/guid.h"

#include <cinttypes>
#include <cstdio>

#include "base/rand_util.h"

namespace base {

namespace {

constexpr size_t kGuidLength = 36;

bool isValidGuidInternal(std::string_view guid, bool strict) {
  if (guid.size() != kGuidLength)
    return false;
  for (size_t i = 0; i < guid.size(); ++i) {
    const char c = guid[i];
    // The positions follow from groups of 8-4-4-4-12: 8, then 8+5=13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-')
        return false;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !(upper && !strict))
      return false;
  }
  return true;
}

}  // namespace

Guid::Guid() : words_{0, 0} {}

Guid::Guid(const uint64_t words[2]) : words_{words[0], words[1]} {}

// static
Guid Guid::create() {
  uint64_t words[2] = {0, 0};
  randBytes(words, sizeof(words));
  // Version 4 in bits 15..12 of word 0, variant 1 0 in bits 63..62 of word 1.
  words[0] = (words[0] & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  // A top byte of 0xFF becomes 0xBF, and one of 0x00 becomes 0x80. As each word now has a bit that
  // is always set, a created GUID can never be null.
  words[1] = (words[1] & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return Guid(words);
}

bool Guid::isNull() const {
  return words_[0] == 0 || words_[1] == 0;
}

std::string Guid::toStdString() const {
  return randomDataToGUIDString(words_);
}

// static
std::string Guid::randomDataToGUIDString(const uint64_t words[2]) {
  // One more than the text, for the NUL that snprintf writes; the returned string leaves it out.
  char text[kGuidLength + 1];
  // Shifts and masks keep each field within its width, so the length stays 36. Word 0 of
  // 0x0123456789ABCDEF gives 01234567, 89ab and cdef.
  std::snprintf(
      text, sizeof(text), "%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64,
      static_cast<uint64_t>(words[0] >> 32), static_cast<uint64_t>((words[0] >> 16) & 0xFFFF),
      static_cast<uint64_t>(words[0] & 0xFFFF), static_cast<uint64_t>(words[1] >> 48),
      static_cast<uint64_t>(words[1] & 0x0000FFFFFFFFFFFFULL));
  return std::string(text, kGuidLength);
}

// static
bool Guid::isValidGuidString(std::string_view guid) {
  return isValidGuidInternal(guid, false);
}

// static
bool Guid::isStrictValidGuidString(std::string_view guid) {
  return isValidGuidInternal(guid, true);
}

bool Guid::operator==(const Guid& other) const {
  return words_[0] == other.words_[0] && words_[1] == other.words_[1];
}

bool Guid::operator!=(const Guid& other) const {
  return !(*this == other);
}

}  // namespace base
