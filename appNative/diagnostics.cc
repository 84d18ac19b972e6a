/*
 * Builds the full line in memory first, then hands it to the descriptor, bypassing stdio
 * buffering.
 */
#include "appNative/diagnostics.h"

#include <errno.h>
#include <unistd.h>

#include <string>

namespace uibridge {

void printLine(std::string_view text) {
  std::string line;
  try {
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
  } catch (...) {
    // Without memory for the line it is dropped, so callers see no exception.
    return;
  }
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, data, left);
    // A signal interrupted the write before any byte went out, so the same range is tried again.
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace uibridge
