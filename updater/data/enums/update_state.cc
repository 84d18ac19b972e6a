/*
 * Maps update states to their names and back through one table, where a name's position is the
 * state's value.
 */
#include "updater/data/enums/update_state.h"

#include <array>

namespace com::quorvex::updater::data::enums {

namespace {

constexpr std::array<std::string_view, 10> kNames = {
    "READY_FOR_DOWNLOADING",
    "READY_PARTS_FOR_DOWNLOADING",
    "DOWNLOADING",
    "READY_FOR_INSTALL",
    "READY_PARTS_FOR_INSTALL",
    "BACKUP",
    "INSTALLING",
    "VERIFYING",
    "INSTALLED",
    "ROLLBACKED",
};

}  // namespace

std::string_view toString(UpdateState state) {
  // A negative value becomes a huge index here, so the single bound check below catches it too.
  const auto index = static_cast<size_t>(state);
  return index < kNames.size() ? kNames[index] : kNames[0];
}

std::optional<UpdateState> parseUpdateState(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      // "BACKUP" is found at i = 5, the value of UpdateState::BACKUP.
      return static_cast<UpdateState>(i);
    }
  }
  return std::nullopt;
}

}  // namespace com::quorvex::updater::data::enums
