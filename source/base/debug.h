#ifndef BASE_DEBUG_H
#define BASE_DEBUG_H

namespace base {

// Debugger detection is not done: always false.
bool isDebuggerPresent();
// Does nothing.
void debugPrint(const char* text);
// Executes a debugger trap instruction: an attached debugger stops here, otherwise the process
// ends abnormally.
void debugBreak();

}  // namespace base

#endif  // BASE_DEBUG_H
