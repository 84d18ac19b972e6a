/*
 * Reads typed members out of parsed JSON and throws JsonShapeError at the first mismatch, so a
 * caller never gets a default in place of a bad value. The typed readers go through requireMember,
 * which checks the enclosing object, the member's presence and null before the reader checks the
 * type. Object, member and array lookups return references into the parsed tree, which must
 * outlive them.
 */
#include "updater/data/json_fields.h"

#include <limits>

namespace com::quorvex::updater::data {

namespace {

template <typename Int>
Int readInteger(const ParsedJson& object, const char* key) {
  const ParsedJson& value = requireMember(object, key);
  // The parser stores non-negative integers as unsigned, and is_number_integer() is true for those
  // too, so this test comes first: 9223372036854775808 would otherwise wrap to a negative int64_t.
  // For int32_t, 2147483648 is refused here.
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      throw JsonShapeError(std::string("Value of \"") + key + "\" is out of range");
    }
    return static_cast<Int>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) {
      throw JsonShapeError(std::string("Value of \"") + key + "\" is out of range");
    }
    return static_cast<Int>(v);
  }
  // Also reached by 1.0, which the parser stores as floating point.
  throw JsonShapeError(std::string("Value of \"") + key + "\" is not an integer");
}

}  // namespace

const ParsedJson& requireObject(const ParsedJson& value) {
  if (!value.is_object()) {
    throw JsonShapeError("Expected a JSON object");
  }
  return value;
}

const ParsedJson& requireMember(const ParsedJson& object, const char* key) {
  // find() on an array or a string just reports no match, so this check gives such input its own
  // error.
  requireObject(object);
  const auto it = object.find(key);
  if (it == object.end()) {
    throw JsonShapeError(std::string("Field \"") + key + "\" is required");
  }
  if (it->is_null()) {
    throw JsonShapeError(std::string("Field \"") + key + "\" is null");
  }
  return *it;
}

std::string readString(const ParsedJson& object, const char* key) {
  const ParsedJson& value = requireMember(object, key);
  if (!value.is_string()) {
    throw JsonShapeError(std::string("Value of \"") + key + "\" is not a string");
  }
  return value.get<std::string>();
}

bool readBool(const ParsedJson& object, const char* key) {
  const ParsedJson& value = requireMember(object, key);
  if (!value.is_boolean()) {
    throw JsonShapeError(std::string("Value of \"") + key + "\" is not a boolean");
  }
  return value.get<bool>();
}

int32_t readInt32(const ParsedJson& object, const char* key) {
  return readInteger<int32_t>(object, key);
}

int64_t readInt64(const ParsedJson& object, const char* key) {
  return readInteger<int64_t>(object, key);
}

const ParsedJson& readArray(const ParsedJson& object, const char* key) {
  const ParsedJson& value = requireMember(object, key);
  if (!value.is_array()) {
    throw JsonShapeError(std::string("Value of \"") + key + "\" is not an array");
  }
  return value;
}

}  // namespace com::quorvex::updater::data
