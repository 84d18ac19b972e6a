/*
 * Provides string helpers whose case and whitespace rules do not depend on a locale. Templates in
 * the unnamed namespace hold the shared algorithms, and the public overloads choose the character
 * type, the whitespace set and the comparison type. Trimming is layered: trimStringViewT finds the
 * part to keep, and trimStringT works out from that view's position which ends were cut before it
 * stores a copy. The null view that trimStringViewT returns for fully trimmed text is the signal
 * between the two.
 */
#include "base/strings/string_util.h"

#include <algorithm>

namespace base {

// The prefix is pasted onto each literal, so one list fills both the char16_t and the wchar_t
// array. The closing 0 ends the set when a view is built from the bare pointer, so a zero unit
// does not itself count as whitespace.
#define WVN_WHITESPACE_UNICODE(prefix)                                                            \
  {                                                                                               \
    prefix##'\u0009', prefix##'\u000A', prefix##'\u000B', prefix##'\u000C', prefix##'\u000D',     \
        prefix##'\u0020', prefix##'\u0085', prefix##'\u00A0', prefix##'\u1680', prefix##'\u2000', \
        prefix##'\u2001', prefix##'\u2002', prefix##'\u2003', prefix##'\u2004', prefix##'\u2005', \
        prefix##'\u2006', prefix##'\u2007', prefix##'\u2008', prefix##'\u2009', prefix##'\u200A', \
        prefix##'\u2028', prefix##'\u2029', prefix##'\u202F', prefix##'\u205F', prefix##'\u3000', \
        0                                                                                         \
  }

const char16_t kWhitespaceUtf16[] = WVN_WHITESPACE_UNICODE(u);
const wchar_t kWhitespaceWide[] = WVN_WHITESPACE_UNICODE(L);

#undef WVN_WHITESPACE_UNICODE

const char kWhitespaceASCII[] = {'\t', '\n', '\v', '\f', '\r', ' ', 0};

const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

namespace {

template <typename Char>
bool startsWithT(std::basic_string_view<Char> str, std::basic_string_view<Char> prefix) {
  // An empty prefix matches any text, including an empty one.
  return str.size() >= prefix.size() && str.compare(0, prefix.size(), prefix) == 0;
}

template <typename Char>
bool endsWithT(std::basic_string_view<Char> str, std::basic_string_view<Char> suffix) {
  // The size test must come first: with a suffix longer than |str| the subtraction would wrap and
  // compare() would throw.
  return str.size() >= suffix.size() &&
         str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

template <typename Char>
Char toLowerAsciiChar(Char c) {
  // 'a' - 'A' is 32, so 'G' (71) becomes 'g' (103). Values outside 'A'-'Z', accented letters
  // included, pass through unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
Char toUpperAsciiChar(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

// |Unit| is the type the units are compared as: signed for bytes, unsigned for UTF-16.
template <typename Unit, typename Char>
int compareCaseInsensitiveASCIIT(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // The cast decides the order of non-ASCII values: byte 0xE9 as signed char is -23 and sorts
    // before 'a' (97), while the UTF-16 unit 0x00E9 is 233 and sorts after it.
    const Unit lower_a = static_cast<Unit>(toLowerAsciiChar(a[i]));
    const Unit lower_b = static_cast<Unit>(toLowerAsciiChar(b[i]));
    if (lower_a < lower_b)
      return -1;
    if (lower_a > lower_b)
      return 1;
  }
  // The common part is equal, so the shorter text sorts first: "ab" against "ABC" gives -1.
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Returns a view into |input|, or a default (null) view when every character on a trimmed side
// is in the set, so the caller can tell that case from an ordinary empty input.
template <typename Char>
std::basic_string_view<Char> trimStringViewT(std::basic_string_view<Char> input,
                                             std::basic_string_view<Char> trim_chars,
                                             TrimPositions positions) {
  // Returning early keeps size() - 1 below from wrapping. substr(0, 0) keeps the input's data
  // pointer, unlike the default view used for fully trimmed text.
  if (input.empty())
    return input.substr(0, 0);
  const size_t last_char = input.size() - 1;
  // A side that is not trimmed keeps its outermost index, so only a requested side can yield npos.
  const size_t first_good =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : size_t{0};
  const size_t last_good =
      (positions & TRIM_TRAILING) ? input.find_last_not_of(trim_chars) : last_char;
  if (first_good == std::basic_string_view<Char>::npos ||
      last_good == std::basic_string_view<Char>::npos) {
    return {};
  }
  // Both indexes are inclusive: "  ab " trimmed on both sides has 2 and 3, which gives a length of
  // 2.
  return input.substr(first_good, last_good - first_good + 1);
}

// Stores the trimmed text in |output| and returns the ends that lost characters, which can be
// fewer than |positions| asked for.
template <typename Char>
TrimPositions trimStringT(std::basic_string_view<Char> input,
                          std::basic_string_view<Char> trim_chars,
                          TrimPositions positions,
                          std::basic_string<Char>* output) {
  const std::basic_string_view<Char> result = trimStringViewT(input, trim_chars, positions);
  if (result.empty()) {
    output->clear();
    // This comes before the null test because an empty input may have a null pointer too, yet
    // nothing was removed from it. The view holds its own length, so clearing an aliased |output|
    // does not affect the answer.
    if (input.empty())
      return TRIM_NONE;
    if (result.data() == nullptr)
      return positions;  // Every character was in the set.
  }
  // The pointer difference is the number of characters cut in front. Both counts are taken before
  // the assignment, which may overwrite the buffer that |input| views. For "  ab" they are 2 and
  // 0, giving TRIM_LEADING.
  const size_t front = static_cast<size_t>(result.data() - input.data());
  const size_t back = input.size() - front - result.size();
  // A copy first: |output| may be the string that |input| views.
  *output = std::basic_string<Char>(result);
  return static_cast<TrimPositions>((front ? TRIM_LEADING : TRIM_NONE) |
                                    (back ? TRIM_TRAILING : TRIM_NONE));
}

bool isUnicodeWhitespace(char16_t c) {
  return std::u16string_view(kWhitespaceUtf16).find(c) != std::u16string_view::npos;
}

bool isAsciiWhitespace(char c) {
  // '\t' to '\r' is the unbroken range 9 to 13, so this accepts the same characters as
  // kWhitespaceASCII.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// One pass with two flags: |in_whitespace| says the current run has been seen, |already_trimmed|
// says that its space is not in |result|. For "a \n b" the result is "a b", or "ab" with
// |trim_line_break_runs|.
template <typename Char, typename IsWhitespace>
std::basic_string<Char> collapseWhitespaceT(std::basic_string_view<Char> text,
                                            bool trim_line_break_runs,
                                            IsWhitespace is_whitespace) {
  std::basic_string<Char> result;
  // Each input character adds at most one character, so this capacity is enough.
  result.reserve(text.size());
  // Start as if inside a run that was already trimmed, so leading whitespace disappears.
  bool in_whitespace = true;
  bool already_trimmed = true;
  for (Char c : text) {
    if (!is_whitespace(c)) {
      in_whitespace = false;
      already_trimmed = false;
      result.push_back(c);
      continue;
    }
    // Only the first character of a run writes anything, and it writes a plain space whatever kind
    // of whitespace it is.
    if (!in_whitespace) {
      in_whitespace = true;
      result.push_back(' ');
    }
    // Takes back the space written for this run. The |already_trimmed| test stops a second line
    // break in the run, as in "a\n\nb", from removing the 'a'.
    if (trim_line_break_runs && !already_trimmed && (c == '\n' || c == '\r')) {
      already_trimmed = true;
      result.pop_back();
    }
  }
  // A trailing run still has its one space at the end. For empty or all-whitespace text
  // |already_trimmed| is still true, so pop_back() is not called on an empty string.
  if (in_whitespace && !already_trimmed)
    result.pop_back();
  return result;
}

// Removing "ab" from "aabb" first leaves "ab" and then an empty string.
template <typename String, typename View>
void removeCharsT(String* text, View pattern) {
  // An empty pattern is found at position 0 every time and erases nothing, so the loop below would
  // not end.
  if (!text || pattern.empty())
    return;
  // Restart from the beginning after each removal: a removal can join an earlier occurrence.
  for (size_t pos = text->find(pattern); pos != String::npos; pos = text->find(pattern))
    text->erase(pos, pattern.size());
}

// Gives 0 to 15 for a digit of either case and -1 for anything else.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Maps each unit on its own, so the length stays the same. With the ASCII case maps, bytes from
// 0x80 up are untouched and UTF-8 sequences stay intact.
template <typename Char>
std::basic_string<Char> mapASCII(std::basic_string_view<Char> str, Char (*map)(Char)) {
  std::basic_string<Char> result(str);
  for (Char& c : result)
    c = map(c);
  return result;
}

}  // namespace

std::string replaceLfByCrLf(const std::string& in) {
  std::string out;
  // Leaves room for one line feed in 16 characters; more of them only make the string grow.
  out.reserve(in.size() + in.size() / 16);
  for (char c : in) {
    if (c == '\n')
      out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string replaceCrLfByLf(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Skips just the CR, and the next round copies the LF. Of CR CR LF only the second CR goes, so
    // this undoes replaceLfByCrLf exactly.
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
      continue;
    out.push_back(in[i]);
  }
  return out;
}

bool isStringUTF8(std::string_view str) {
  size_t i = 0;
  while (i < str.size()) {
    const uint8_t lead = static_cast<uint8_t>(str[i++]);
    if (lead < 0x80)
      continue;
    // 0x80-0xBF can only continue a sequence, and 0xFE and 0xFF cannot start one. Leads up to 0xFD
    // are accepted, so five- and six-byte forms pass.
    if (lead < 0xC0 || lead >= 0xFE)
      return false;
    // Continuation bytes expected: leading one bits after the first.
    int trail = 0;
    // Lead 0xE2 is 11100010: the bits 0x40 and 0x20 are set and 0x10 is clear, so two more bytes
    // must follow.
    for (uint8_t mask = 0x40; lead & mask; mask >>= 1)
      ++trail;
    for (; trail > 0; --trail, ++i) {
      // The text ended in the middle of a sequence.
      if (i >= str.size())
        return false;
      const uint8_t byte = static_cast<uint8_t>(str[i]);
      if (byte < 0x80 || byte > 0xBF)
        return false;
    }
  }
  return true;
}

bool isStringASCII(std::string_view str) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  return std::all_of(str.begin(), str.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isStringASCII(std::u16string_view str) {
  return std::all_of(str.begin(), str.end(), [](char16_t c) { return c < 0x80; });
}

bool startsWith(std::string_view str, std::string_view prefix) {
  return startsWithT(str, prefix);
}

bool startsWith(std::u16string_view str, std::u16string_view prefix) {
  return startsWithT(str, prefix);
}

bool endsWith(std::string_view str, std::string_view suffix) {
  return endsWithT(str, suffix);
}

bool endsWith(std::u16string_view str, std::u16string_view suffix) {
  return endsWithT(str, suffix);
}

int compareCaseInsensitiveASCII(std::string_view first, std::string_view second) {
  // Naming signed char keeps the order the same on platforms where plain char is unsigned.
  return compareCaseInsensitiveASCIIT<signed char>(first, second);
}

int compareCaseInsensitiveASCII(std::u16string_view first, std::u16string_view second) {
  return compareCaseInsensitiveASCIIT<char16_t>(first, second);
}

bool trimString(std::string_view input, std::string_view trim_chars, std::string* output) {
  // Text made up entirely of |trim_chars| also gives true, because trimStringT then returns the
  // requested TRIM_ALL.
  return trimStringT(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

bool trimString(std::u16string_view input, std::u16string_view trim_chars, std::u16string* output) {
  return trimStringT(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

// The result points into the memory behind |input| and is valid only as long as that memory is.
std::string_view trimString(std::string_view input,
                            std::string_view trim_chars,
                            TrimPositions positions) {
  return trimStringViewT(input, trim_chars, positions);
}

std::u16string_view trimString(std::u16string_view input,
                               std::u16string_view trim_chars,
                               TrimPositions positions) {
  return trimStringViewT(input, trim_chars, positions);
}

// For text that is all whitespace this returns |positions| itself: trimming only the front of "  "
// gives TRIM_LEADING and an empty output.
TrimPositions trimWhitespace(std::u16string_view input,
                             TrimPositions positions,
                             std::u16string* output) {
  return trimStringT(input, std::u16string_view(kWhitespaceUtf16), positions, output);
}

std::u16string_view trimWhitespace(std::u16string_view input, TrimPositions positions) {
  return trimStringViewT(input, std::u16string_view(kWhitespaceUtf16), positions);
}

TrimPositions trimWhitespaceASCII(std::string_view input,
                                  TrimPositions positions,
                                  std::string* output) {
  return trimStringT(input, std::string_view(kWhitespaceASCII), positions, output);
}

std::string_view trimWhitespaceASCII(std::string_view input, TrimPositions positions) {
  return trimStringViewT(input, std::string_view(kWhitespaceASCII), positions);
}

std::u16string collapseWhitespace(std::u16string_view text, bool trim_line_break_runs) {
  return collapseWhitespaceT(text, trim_line_break_runs, isUnicodeWhitespace);
}

std::string collapseWhitespaceASCII(std::string_view text, bool trim_line_break_runs) {
  return collapseWhitespaceT(text, trim_line_break_runs, isAsciiWhitespace);
}

void removeChars(std::string* text, std::string_view pattern) {
  removeCharsT(text, pattern);
}

void removeChars(std::wstring* text, std::wstring_view pattern) {
  removeCharsT(text, pattern);
}

std::array<uint8_t, 16> stringUuidToBytes(std::string_view text) {
  std::array<uint8_t, 16> bytes{};
  size_t digits = 0;
  for (char c : text) {
    if (c == '-')
      continue;
    const int value = hexDigitValue(c);
    // The count is checked before the array is indexed, as a 33rd digit would address bytes[16],
    // one past the end.
    if (value < 0 || digits >= 32)
      return {};
    uint8_t& byte = bytes[digits / 2];
    // An even digit sets the high half and clears the low one, and the odd digit after it fills
    // the low half: "4f" gives 0x40, then 0x4F.
    byte = static_cast<uint8_t>((digits % 2) ? (byte | value) : (value << 4));
    ++digits;
  }
  // Too few digits discard the bytes filled so far, so callers do not get a partial value.
  if (digits != 32)
    return {};
  return bytes;
}

std::string toUpperASCII(std::string_view str) {
  return mapASCII<char>(str, toUpperAsciiChar<char>);
}

std::u16string toUpperASCII(std::u16string_view str) {
  return mapASCII<char16_t>(str, toUpperAsciiChar<char16_t>);
}

std::string toLowerASCII(std::string_view str) {
  return mapASCII<char>(str, toLowerAsciiChar<char>);
}

std::u16string toLowerASCII(std::u16string_view str) {
  return mapASCII<char16_t>(str, toLowerAsciiChar<char16_t>);
}

// The string is created on first use and never deleted, so the reference stays valid even while
// other static objects are being destroyed at exit.
const std::string& emptyString() {
  static const std::string* const empty = new std::string();
  return *empty;
}

const std::wstring& emptyStringW() {
  static const std::wstring* const empty = new std::wstring();
  return *empty;
}

}  // namespace base
