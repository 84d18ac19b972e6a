#ifndef UPDATER_DATA_UPDATE_ACTION_H_
#define UPDATER_DATA_UPDATE_ACTION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "updater/data/enums/update_action.h"
#include "updater/data/json_fields.h"

namespace com::quorvex::updater::data {

// One step of a pending update (the enum of the same short name says which).
struct UpdateAction {
  enums::UpdateAction action = enums::UpdateAction::CREATE;
  std::string path;  // Relative to the application folder.
  // CREATE, UPDATE: size and MD5 of the new file; REMOVE: of the installed one.
  int64_t size = 0;
  std::string hash;

  bool operator==(const UpdateAction&) const = default;

  Json toJson() const;
  static UpdateAction decode(const ParsedJson& json);
  static std::optional<UpdateAction> fromJson(const ParsedJson& json);
};

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_UPDATE_ACTION_H_
