#ifndef UPDATER_DATA_PARTS_DATA_H_
#define UPDATER_DATA_PARTS_DATA_H_

#include <optional>
#include <string>
#include <vector>

#include "updater/data/file.h"
#include "updater/data/json_fields.h"

namespace com::quorvex::updater::data {

// A part of a distribution that can be delivered by itself.
struct PartsData {
  std::string path;  // As the update server names the part.
  std::vector<File> files;

  bool operator==(const PartsData&) const = default;

  Json toJson() const;
  static PartsData decode(const ParsedJson& json);
  static std::optional<PartsData> fromJson(const ParsedJson& json);
};

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_PARTS_DATA_H_
