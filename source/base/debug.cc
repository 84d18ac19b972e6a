/*
 * Stubs the debugger query and the debug print, and traps with an instruction chosen per
 * processor.
 */
#include "base/debug.h"

namespace base {

bool isDebuggerPresent() {
  return false;
}

void debugPrint(const char* /* text */) {}

void debugBreak() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("int3");
#elif defined(__aarch64__)
  asm volatile("brk #0xf000");
#else
  __builtin_trap();
#endif
}

}  // namespace base
