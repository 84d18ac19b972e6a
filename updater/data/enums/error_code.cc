/*
 * Turns an error into its numeric program result and its printable name, both derived from the
 * enumerator's value.
 */
#include "updater/data/enums/error_code.h"

#include <array>

namespace com::quorvex::updater::data::enums {

namespace {

// Indexed by enumerator value, so the order must match ErrorCode.
constexpr std::array<std::string_view, 9> kNames = {
    "ERROR_DISTRIBUTION_INFO", "ERROR_UNSUPPORTED_OS", "ERROR_GET_UPDATE_INFO",
    "ERROR_NO_UPDATE_CHECK",   "ERROR_PREPARE_UPDATE", "ERROR_INSTALL_FAILED",
    "ERROR_ROLLBACK_FAILED",   "ERROR_BACKUP_FAILED",  "ERROR_DOWNLOAD_FILE",
};

}  // namespace

// ERROR_INSTALL_FAILED (5) gives -105, whose low byte is 151.
int32_t code(ErrorCode error) {
  return -100 - static_cast<int32_t>(error);
}

std::string_view toString(ErrorCode error) {
  const auto index = static_cast<size_t>(error);
  return index < kNames.size() ? kNames[index] : kNames[0];
}

}  // namespace com::quorvex::updater::data::enums
