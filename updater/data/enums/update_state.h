#ifndef UPDATER_DATA_ENUMS_UPDATE_STATE_H_
#define UPDATER_DATA_ENUMS_UPDATE_STATE_H_

#include <optional>
#include <string_view>

namespace com::quorvex::updater::data::enums {

// How far a pending update has come (the "state" of "update.json"), in declaration order.
enum class UpdateState {
  READY_FOR_DOWNLOADING = 0,
  READY_PARTS_FOR_DOWNLOADING = 1,
  DOWNLOADING = 2,
  READY_FOR_INSTALL = 3,
  READY_PARTS_FOR_INSTALL = 4,
  BACKUP = 5,
  INSTALLING = 6,
  VERIFYING = 7,
  INSTALLED = 8,
  ROLLBACKED = 9,
};

std::string_view toString(UpdateState state);
// Only the names exactly as listed (upper case).
std::optional<UpdateState> parseUpdateState(std::string_view name);

}  // namespace com::quorvex::updater::data::enums

#endif  // UPDATER_DATA_ENUMS_UPDATE_STATE_H_
