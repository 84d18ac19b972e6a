/*
 * Converts a distribution to JSON and back under the same member names. decode lets a missing or
 * mistyped member surface as an exception, which fromJson turns into nullopt for callers that only
 * need to know whether the text was usable.
 */
#include "updater/data/distribution.h"

namespace com::quorvex::updater::data {

Json Distribution::toJson() const {
  Json json = Json::object();
  json["required"] = required;
  json["mode"] = mode;
  json["version_name"] = versionName;
  json["version_code"] = versionCode;
  Json file_list = Json::array();
  for (const File& file : files) {
    file_list.push_back(file.toJson());
  }
  json["files"] = std::move(file_list);
  if (!parts.empty()) {
    Json part_list = Json::array();
    for (const PartsData& part : parts) {
      part_list.push_back(part.toJson());
    }
    json["parts"] = std::move(part_list);
  }
  return json;
}

Distribution Distribution::decode(const ParsedJson& json) {
  // The values are matched to the struct's fields by position, so this order must follow the
  // declaration order in the header.
  Distribution distribution{readBool(json, "required"),
                            readString(json, "mode"),
                            readString(json, "version_name"),
                            readInt32(json, "version_code"),
                            readList<File>(json, "files", &File::decode),
                            {}};
  // Tests for presence, not content: an explicit null goes on to readList and is refused instead
  // of counting as empty.
  if (json.contains("parts")) {
    distribution.parts = readList<PartsData>(json, "parts", &PartsData::decode);
  }
  return distribution;
}

std::optional<Distribution> Distribution::fromJson(const ParsedJson& json) {
  try {
    return decode(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace com::quorvex::updater::data
