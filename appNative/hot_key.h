#ifndef APPNATIVE_HOT_KEY_H_
#define APPNATIVE_HOT_KEY_H_

#include <optional>
#include <string>

namespace uibridge {

// The key equivalent (used with Option) of a status menu entry's hot-key code: "alt1".."alt4"
// give "1".."4", compared exactly; any other code gives none.
std::optional<std::string> hotKeyEquivalent(const std::string& code);

}  // namespace uibridge

#endif  // APPNATIVE_HOT_KEY_H_
