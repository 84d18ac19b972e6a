/*
 * Parses and prints decimal integers for narrow and UTF-16 text. One template does the parsing for
 * all types and both character widths, and one does the printing, with the UTF-16 form widening
 * its result; macros then stamp out the public overloads. The parser stores a best-effort value
 * even when it returns false, so callers must test the result and not the output.
 */
#include "base/strings/string_number_conversions.h"

#include <cctype>
#include <charconv>
#include <cwctype>
#include <limits>
#include <type_traits>

namespace base {

namespace {

bool isSpace(char c) {
  // isspace is undefined for negative values other than EOF, which a plain char above 0x7F can be.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isSpace(char16_t c) {
  return std::iswspace(static_cast<wint_t>(c)) != 0;
}

template <typename Number, typename Char>
bool stringToNumber(std::basic_string_view<Char> input, Number* output) {
  using Limits = std::numeric_limits<Number>;
  bool valid = true;
  size_t pos = 0;
  while (pos < input.size() && isSpace(input[pos])) {
    // Parsing goes on, so " 42" stores 42 and still returns false.
    valid = false;
    ++pos;
  }

  bool negative = false;
  if (pos < input.size() && input[pos] == '-') {
    // Refuses any minus sign for an unsigned type, even in "-0".
    if constexpr (!Limits::is_signed) {
      *output = 0;
      return false;
    }
    negative = true;
    ++pos;
  } else if (pos < input.size() && input[pos] == '+') {
    ++pos;
  }

  *output = 0;
  // Requires a digit right after the sign, which turns away "-", "+-1" and "--1" with 0 stored.
  if (pos >= input.size() || input[pos] < '0' || input[pos] > '9')
    return false;

  Number value = 0;
  for (; pos < input.size(); ++pos) {
    const Char c = input[pos];
    if (c < '0' || c > '9') {
      *output = value;
      return false;
    }
    const Number digit = static_cast<Number>(c - '0');
    // Division truncates towards zero, which keeps both bound tests exact.
    if (negative) {
      // Negative values are built downwards because the minimum has no positive counterpart. For
      // int at -214748364, digit 8 gives the bound -214748364 and passes, while digit 9 gives
      // -214748363 and stops at the minimum.
      if (value < (Limits::min() + digit) / 10) {
        *output = Limits::min();
        return false;
      }
      value = static_cast<Number>(value * 10 - digit);
    } else {
      // Tests before multiplying, so value never overflows. For int at 214748364, digit 7 gives
      // the bound 214748364 and passes; digit 8 gives 214748363 and stops at the maximum.
      if (value > (Limits::max() - digit) / 10) {
        *output = Limits::max();
        return false;
      }
      value = static_cast<Number>(value * 10 + digit);
    }
  }
  *output = value;
  return valid;
}

template <typename Number>
std::string toDecimal(Number value) {
  // Room for the digits of the widest type and a sign.
  char buffer[std::numeric_limits<unsigned long long>::digits10 + 3];
  // std::to_chars prints chars as numbers only through their integer promotion.
  using Printed = std::conditional_t<(sizeof(Number) < sizeof(int)), int, Number>;
  // The buffer fits every value, so the error code needs no check: with a 64-bit type, digits10 is
  // 19, which makes 22 characters for at most 20.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<Printed>(value));
  return std::string(buffer, result.ptr);
}

template <typename Number>
std::u16string toDecimal16(Number value) {
  const std::string ascii = toDecimal(value);
  // Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

// The type must be named in the template call, as it also sets the range limits.
#define WVN_STRING_TO_NUMBER(name, type)               \
  bool name(std::string_view input, type* output) {    \
    return stringToNumber<type>(input, output);        \
  }                                                    \
  bool name(std::u16string_view input, type* output) { \
    return stringToNumber<type>(input, output);        \
  }

WVN_STRING_TO_NUMBER(stringToInt, int)
WVN_STRING_TO_NUMBER(stringToUint, unsigned int)
WVN_STRING_TO_NUMBER(stringToChar, signed char)
WVN_STRING_TO_NUMBER(stringToShort, short)
WVN_STRING_TO_NUMBER(stringToUChar, unsigned char)
WVN_STRING_TO_NUMBER(stringToUShort, unsigned short)
WVN_STRING_TO_NUMBER(stringToULong, unsigned long)
WVN_STRING_TO_NUMBER(stringToInt64, long long)
WVN_STRING_TO_NUMBER(stringToUint64, unsigned long)
WVN_STRING_TO_NUMBER(stringToULong64, unsigned long long)

#undef WVN_STRING_TO_NUMBER

#define WVN_NUMBER_TO_STRING(type)              \
  std::string numberToString(type value) {      \
    return toDecimal(value);                    \
  }                                             \
  std::u16string numberToString16(type value) { \
    return toDecimal16(value);                  \
  }

WVN_NUMBER_TO_STRING(int)
WVN_NUMBER_TO_STRING(unsigned int)
WVN_NUMBER_TO_STRING(long)
WVN_NUMBER_TO_STRING(signed char)
WVN_NUMBER_TO_STRING(short)
WVN_NUMBER_TO_STRING(unsigned char)
WVN_NUMBER_TO_STRING(unsigned short)
WVN_NUMBER_TO_STRING(unsigned long)
WVN_NUMBER_TO_STRING(long long)
WVN_NUMBER_TO_STRING(unsigned long long)

#undef WVN_NUMBER_TO_STRING

}  // namespace base
