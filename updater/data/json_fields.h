#ifndef UPDATER_DATA_JSON_FIELDS_H_
#define UPDATER_DATA_JSON_FIELDS_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace com::quorvex::updater::data {

using Json = nlohmann::ordered_json;

// Raised inside a record's decoding when the JSON does not fit it; the record's fromJson turns it
// into an absent result.
class JsonShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict member readers: the member must exist, must not be null and must have exactly the
// field's JSON type; integers must be whole numbers within the field's range.
const Json& requireObject(const Json& value);
const Json& requireMember(const Json& object, const char* key);
std::string readString(const Json& object, const char* key);
bool readBool(const Json& object, const char* key);
int32_t readInt32(const Json& object, const char* key);
int64_t readInt64(const Json& object, const char* key);
const Json& readArray(const Json& object, const char* key);

template <typename T, typename Decode>
std::vector<T> readList(const Json& object, const char* key, Decode decode) {
  std::vector<T> list;
  for (const Json& element : readArray(object, key)) {
    list.push_back(decode(element));
  }
  return list;
}

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_JSON_FIELDS_H_
