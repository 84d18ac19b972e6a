// The updater's JSON readers: the input is the text of the server's version description,
// "dist.json", "update-dist.json" or "update.json", read the way the updater reads them. A text
// must either decode into its record or be refused; a record that decodes must survive being
// written in the state files' form and read back, and the path checks must refuse every path
// that could leave its folder.

#include <filesystem>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "updater/data/distribution.h"
#include "updater/data/update_description.h"
#include "updater/util/files/contained_path.h"
#include "updater/util/files/json_files.h"

namespace {

namespace data = com::quorvex::updater::data;
namespace files = com::quorvex::updater::util::files;

// A path that the check lets through, placed under a folder, stays below that folder.
void checkPath(const std::string& path) {
  if (!files::isSafeRelativePath(path))
    return;
  FUZZ_CHECK(!path.empty() && path.find('\0') == std::string::npos);
  const std::filesystem::path root("/folder");
  const std::filesystem::path inside = (root / path).lexically_normal().lexically_relative(root);
  FUZZ_CHECK(!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".");
}

void checkDistribution(const files::ParsedJson& json) {
  const std::optional<data::Distribution> distribution = data::Distribution::fromJson(json);
  if (!distribution)
    return;
  checkPath(distribution->versionName);
  for (const data::File& file : distribution->files)
    checkPath(file.path);
  for (const data::PartsData& part : distribution->parts) {
    checkPath(part.path);
    for (const data::File& file : part.files)
      checkPath(file.path);
  }

  const std::optional<files::ParsedJson> again =
      files::parseJsonText(files::formatJson(distribution->toJson()));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(data::Distribution::fromJson(*again) == distribution);
}

void checkUpdateDescription(const files::ParsedJson& json) {
  const std::optional<data::UpdateDescription> description =
      data::UpdateDescription::fromJson(json);
  if (!description)
    return;
  for (const auto* list : {&description->create, &description->update, &description->remove}) {
    for (const data::UpdateAction& action : *list)
      checkPath(action.path);
  }

  const std::optional<files::ParsedJson> again =
      files::parseJsonText(files::formatJson(description->toJson()));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(data::UpdateDescription::fromJson(*again) == description);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<files::ParsedJson> json = files::parseJsonText(fuzz::asText(data, size));
  if (!json)
    return 0;
  checkDistribution(*json);
  checkUpdateDescription(*json);
  return 0;
}
