#include "fuzz/silence_logging.h"

#include <google/protobuf/stubs/logging.h>

#include "base/logging.h"

namespace fuzz {

void silenceLogging() {
  base::LoggingSettings settings;
  settings.destination = base::LOG_NONE;
  settings.min_log_level = base::LOG_FATAL;
  base::initLogging(settings);
  // The Protocol Buffers runtime's own complaints (invalid UTF-8 in a string field).
  google::protobuf::SetLogHandler(nullptr);
}

}  // namespace fuzz
