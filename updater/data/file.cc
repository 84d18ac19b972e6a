/*
 * Writes a file record to JSON and reads it back, with decode throwing on a mismatch and fromJson
 * returning nothing instead.
 */
#include "updater/data/file.h"

namespace com::quorvex::updater::data {

Json File::toJson() const {
  Json json = Json::object();
  json["path"] = path;
  json["size"] = size;
  json["name"] = name;
  json["hash"] = hash;
  return json;
}

File File::decode(const ParsedJson& json) {
  // Filled by position: name and hash are both strings, so swapping them in the struct would still
  // compile and mix them up.
  return File{readString(json, "path"), readInt64(json, "size"), readString(json, "name"),
              readString(json, "hash")};
}

std::optional<File> File::fromJson(const ParsedJson& json) {
  try {
    return decode(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace com::quorvex::updater::data
