#ifndef UPDATER_COMMANDS_PROGRAM_RESULT_H_
#define UPDATER_COMMANDS_PROGRAM_RESULT_H_

#include <cstdint>
#include <exception>
#include <string>

#include "updater/data/enums/error_code.h"

namespace com::quorvex::updater::commands {

// Ends a command with a result code; the process exit status is the code's low byte.
class ProgramResult : public std::exception {
 public:
  explicit ProgramResult(int32_t code);
  explicit ProgramResult(data::enums::ErrorCode error);

  int32_t code() const { return code_; }
  // 156 for -100, 148 for -108.
  int exitStatus() const { return static_cast<int>(static_cast<uint32_t>(code_) & 0xFF); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int32_t code_;
  std::string message_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_PROGRAM_RESULT_H_
