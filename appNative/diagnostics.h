#ifndef APPNATIVE_DIAGNOSTICS_H_
#define APPNATIVE_DIAGNOSTICS_H_

#include <string_view>

namespace uibridge {

// Writes `text` and a newline to standard output in one write, so that lines from several
// threads never interleave in a pipe. The text is data, never a format.
void printLine(std::string_view text);

}  // namespace uibridge

#endif  // APPNATIVE_DIAGNOSTICS_H_
