#ifndef UPDATER_DATA_DISTRIBUTION_H_
#define UPDATER_DATA_DISTRIBUTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/data/file.h"
#include "updater/data/json_fields.h"
#include "updater/data/parts_data.h"

namespace com::quorvex::updater::data {

// A version of the application as a whole ("dist.json", "update-dist.json", the server's
// version description).
struct Distribution {
  bool required = false;
  std::string mode;
  std::string versionName;
  int32_t versionCode = 0;
  std::vector<File> files;
  // Optional in JSON: missing reads as empty, and an empty list is not written.
  std::vector<PartsData> parts;

  bool operator==(const Distribution&) const = default;

  Json toJson() const;
  static Distribution decode(const ParsedJson& json);
  static std::optional<Distribution> fromJson(const ParsedJson& json);
};

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_DISTRIBUTION_H_
