#ifndef UPDATER_DATA_JSON_FIELDS_H_
#define UPDATER_DATA_JSON_FIELDS_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace com::quorvex::updater::data {

// The written form: members keep the order in which they were set, as the state files show
// them. Its insertion searches the members one by one, so nothing is ever parsed into it.
using Json = nlohmann::ordered_json;
// The read form: members in a search tree, so that an answer with any number of members is
// parsed in n log n. The order of members does not matter when reading.
using ParsedJson = nlohmann::json;

// Raised inside a record's decoding when the JSON does not fit it; the record's fromJson turns it
// into an absent result.
class JsonShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict member readers: the member must exist, must not be null and must have exactly the
// field's JSON type; integers must be whole numbers within the field's range.
const ParsedJson& requireObject(const ParsedJson& value);
const ParsedJson& requireMember(const ParsedJson& object, const char* key);
std::string readString(const ParsedJson& object, const char* key);
bool readBool(const ParsedJson& object, const char* key);
int32_t readInt32(const ParsedJson& object, const char* key);
int64_t readInt64(const ParsedJson& object, const char* key);
const ParsedJson& readArray(const ParsedJson& object, const char* key);

template <typename T, typename Decode>
std::vector<T> readList(const ParsedJson& object, const char* key, Decode decode) {
  std::vector<T> list;
  for (const ParsedJson& element : readArray(object, key)) {
    list.push_back(decode(element));
  }
  return list;
}

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_JSON_FIELDS_H_
