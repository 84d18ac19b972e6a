#ifndef COMMON_PRINTABLE_TEXT_H
#define COMMON_PRINTABLE_TEXT_H

#include <string>
#include <string_view>

namespace common {

// |text| from the host made safe for a log line: control characters (below 0x20 and 0x7F)
// become \xNN, and a backslash becomes two, so that no host text can forge a line.
std::string printableText(std::string_view text);

}  // namespace common

#endif  // COMMON_PRINTABLE_TEXT_H
