/*
 * Aborts the run with a message when a property breaks, and cuts an input into pieces.
 */
#include "fuzz/fuzz_support.h"

namespace fuzz {

void fail(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
  std::abort();
}

std::vector<std::string> split(std::string_view input, char separator) {
  std::vector<std::string> pieces;
  if (input.empty())
    return pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = input.find(separator, start);
    // For the last piece `end` is npos, and substr clamps the count to what is left.
    pieces.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos)
      return pieces;
    start = end + 1;
  }
}

}  // namespace fuzz
