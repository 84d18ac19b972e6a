/*
 * Gives the paths of the state files and binds the two record types to the JSON templates: readers
 * pass fromJson, writers pass toJson. The readers and writers take a full path and do not check
 * which state file it names, so callers have to pair path and record correctly.
 */
#include "updater/util/files/state_files.h"

#include "updater/native/util/files/path.h"
#include "updater/util/files/json_files.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;
using com::quorvex::native::data::enums::OperatingSystem;

std::string distributionInfoPath(const std::string& appDir, OperatingSystem os) {
  // For the folder "/opt/App" this gives "/opt/App/Contents/Resources/dist.json" on macOS and
  // "/opt/App/dist.json" elsewhere.
  if (os == OperatingSystem::MACOS) {
    return native::Path::join(appDir, "Contents", "Resources", "dist.json");
  }
  return native::Path::join(appDir, "dist.json");
}

std::string updateInfoPath(const std::string& updateDir) {
  return native::Path::join(updateDir, "update.json");
}

std::string updateDistributionPath(const std::string& updateDir) {
  return native::Path::join(updateDir, "update-dist.json");
}

std::optional<data::Distribution> readDistribution(const std::string& path) {
  return readJsonFile(path, &data::Distribution::fromJson);
}

std::optional<data::UpdateDescription> readUpdateDescription(const std::string& path) {
  return readJsonFile(path, &data::UpdateDescription::fromJson);
}

bool writeDistribution(const std::string& path,
                       const data::Distribution& distribution,
                       std::string* error) {
  // The template calls serializer(value), a form a pointer to member function does not allow,
  // hence the lambda.
  return writeJsonFile(
      path, [](const data::Distribution& d) { return d.toJson(); }, distribution, error);
}

bool writeUpdateDescription(const std::string& path,
                            const data::UpdateDescription& description,
                            std::string* error) {
  return writeJsonFile(
      path, [](const data::UpdateDescription& d) { return d.toJson(); }, description, error);
}

}  // namespace com::quorvex::updater::util::files
