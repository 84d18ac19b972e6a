#ifndef UPDATER_DATA_UPDATE_DESCRIPTION_H_
#define UPDATER_DATA_UPDATE_DESCRIPTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/data/enums/update_state.h"
#include "updater/data/json_fields.h"
#include "updater/data/update_action.h"

namespace com::quorvex::updater::data {

// The pending update, kept in "update.json".
struct UpdateDescription {
  enums::UpdateState state = enums::UpdateState::READY_FOR_DOWNLOADING;
  std::string updateName;  // The target version's versionName.
  std::string mode;        // The target version's mode.
  int32_t updateFrom = 0;  // The installed version's versionCode.
  int32_t updateTo = 0;    // The target version's versionCode.
  std::vector<UpdateAction> create;
  std::vector<UpdateAction> update;
  std::vector<UpdateAction> remove;

  bool operator==(const UpdateDescription&) const = default;

  Json toJson() const;
  static UpdateDescription decode(const ParsedJson& json);
  static std::optional<UpdateDescription> fromJson(const ParsedJson& json);
};

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_UPDATE_DESCRIPTION_H_
