/*
 * Builds the exception's message from its code: ERROR_DOWNLOAD_FILE becomes -108 and reads
 * "Program result -108".
 */
#include "updater/commands/program_result.h"

namespace com::quorvex::updater::commands {

ProgramResult::ProgramResult(int32_t code)
    : code_(code), message_("Program result " + std::to_string(code)) {}

ProgramResult::ProgramResult(data::enums::ErrorCode error)
    : ProgramResult(data::enums::code(error)) {}

}  // namespace com::quorvex::updater::commands
