/*
 * Looks a hot-key code up in a fixed table by whole-string comparison, so case, spaces and extra
 * digits matter.
 */
#include "appNative/hot_key.h"

namespace uibridge {

std::optional<std::string> hotKeyEquivalent(const std::string& code) {
  static const char* const kCodes[][2] = {
      {"alt1", "1"}, {"alt2", "2"}, {"alt3", "3"}, {"alt4", "4"}};
  for (const auto& entry : kCodes) {
    if (code == entry[0])
      return std::string(entry[1]);
  }
  return std::nullopt;
}

}  // namespace uibridge
