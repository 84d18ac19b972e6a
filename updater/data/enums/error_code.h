#ifndef UPDATER_DATA_ENUMS_ERROR_CODE_H_
#define UPDATER_DATA_ENUMS_ERROR_CODE_H_

#include <cstdint>
#include <string_view>

namespace com::quorvex::updater::data::enums {

// Failures that end a command with a program result; the process exit status is the low byte
// of the code.
enum class ErrorCode {
  ERROR_DISTRIBUTION_INFO = 0,
  ERROR_UNSUPPORTED_OS = 1,
  ERROR_GET_UPDATE_INFO = 2,
  ERROR_NO_UPDATE_CHECK = 3,
  ERROR_PREPARE_UPDATE = 4,
  ERROR_INSTALL_FAILED = 5,
  ERROR_ROLLBACK_FAILED = 6,
  ERROR_BACKUP_FAILED = 7,
  ERROR_DOWNLOAD_FILE = 8,
};

// -100 for ERROR_DISTRIBUTION_INFO down to -108 for ERROR_DOWNLOAD_FILE.
int32_t code(ErrorCode error);
std::string_view toString(ErrorCode error);

}  // namespace com::quorvex::updater::data::enums

#endif  // UPDATER_DATA_ENUMS_ERROR_CODE_H_
