#ifndef UPDATER_UTIL_FILES_STATE_FILES_H_
#define UPDATER_UTIL_FILES_STATE_FILES_H_

#include <optional>
#include <string>

#include "updater/data/distribution.h"
#include "updater/data/update_description.h"
#include "updater/native/data/enums/operating_system.h"

namespace com::quorvex::updater::util::files {

// Where the state files lie: "dist.json" in the bundle, "update.json" and "update-dist.json" in
// the update folder (joined, not normalised).
std::string distributionInfoPath(const std::string& appDir,
                                 native::data::enums::OperatingSystem os);
std::string updateInfoPath(const std::string& updateDir);
std::string updateDistributionPath(const std::string& updateDir);

// None when the file is missing, unreadable or does not fit the record.
std::optional<data::Distribution> readDistribution(const std::string& path);
std::optional<data::UpdateDescription> readUpdateDescription(const std::string& path);

// Atomic replacements; false with the reason in `error` when the file could not be written.
bool writeDistribution(const std::string& path,
                       const data::Distribution& distribution,
                       std::string* error = nullptr);
bool writeUpdateDescription(const std::string& path,
                            const data::UpdateDescription& description,
                            std::string* error = nullptr);

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_STATE_FILES_H_
