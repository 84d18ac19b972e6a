/*
 * Writes a part with its nested file list to JSON and reads it back, all or nothing.
 */
#include "updater/data/parts_data.h"

namespace com::quorvex::updater::data {

Json PartsData::toJson() const {
  Json json = Json::object();
  json["path"] = path;
  Json list = Json::array();
  for (const File& file : files) {
    list.push_back(file.toJson());
  }
  json["files"] = std::move(list);
  return json;
}

PartsData PartsData::decode(const ParsedJson& json) {
  // Uses File::decode, not File::fromJson, so one bad file throws and fails the whole part; an
  // empty array is accepted.
  return PartsData{readString(json, "path"), readList<File>(json, "files", &File::decode)};
}

std::optional<PartsData> PartsData::fromJson(const ParsedJson& json) {
  try {
    return decode(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace com::quorvex::updater::data
