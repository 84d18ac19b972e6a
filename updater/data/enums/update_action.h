#ifndef UPDATER_DATA_ENUMS_UPDATE_ACTION_H_
#define UPDATER_DATA_ENUMS_UPDATE_ACTION_H_

#include <optional>
#include <string_view>

namespace com::quorvex::updater::data::enums {

// What a pending update does with one file, in declaration order.
enum class UpdateAction {
  CREATE = 0,
  UPDATE = 1,
  REMOVE = 2,
};

std::string_view toString(UpdateAction action);
// Only the names exactly as listed (upper case).
std::optional<UpdateAction> parseUpdateAction(std::string_view name);

}  // namespace com::quorvex::updater::data::enums

#endif  // UPDATER_DATA_ENUMS_UPDATE_ACTION_H_
