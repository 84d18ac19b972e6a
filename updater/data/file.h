#ifndef UPDATER_DATA_FILE_H_
#define UPDATER_DATA_FILE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "updater/data/json_fields.h"

namespace com::quorvex::updater::data {

// One file of a distribution (not the native file handle).
struct File {
  std::string path;  // Relative to the application folder, "/" between folders.
  int64_t size = 0;
  std::string name;  // The last component of `path`.
  std::string hash;  // MD5 of the content, 32 lower-case hexadecimal digits.

  bool operator==(const File&) const = default;

  Json toJson() const;
  // Throws JsonShapeError when `json` does not fit; unknown members are ignored.
  static File decode(const ParsedJson& json);
  static std::optional<File> fromJson(const ParsedJson& json);
};

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_FILE_H_
