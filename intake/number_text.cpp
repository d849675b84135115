#include "intake/number_text.h"

#include <charconv>
#include <limits>

namespace intake {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads the magnitude in unsigned arithmetic and saturates at `limit`, the
// largest magnitude the result may take for the sign read.
template <typename Signed>
Signed ReadDecimal(const char* text) {
  using Unsigned = std::make_unsigned_t<Signed>;
  if (text == nullptr)
    return 0;
  while (IsCSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  const Unsigned limit = negative ? Unsigned(std::numeric_limits<Signed>::max()) + 1u
                                  : Unsigned(std::numeric_limits<Signed>::max());
  Unsigned magnitude = 0;
  bool saturated = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (saturated)
      continue;
    const Unsigned digit = static_cast<Unsigned>(*text - '0');
    if (magnitude > (limit - digit) / 10u) {
      saturated = true;
      magnitude = limit;
    } else {
      magnitude = magnitude * 10u + digit;
    }
  }
  if (!negative)
    return static_cast<Signed>(magnitude);
  // -limit of the minimum value is computed in unsigned arithmetic: the
  // conversion back to the signed type is exact in C++20.
  return static_cast<Signed>(Unsigned(0) - magnitude);
}

template <typename T>
std::string ToText(T value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::int32_t TextToInt32(const char* text) {
  return ReadDecimal<std::int32_t>(text);
}
std::int64_t TextToInt64(const char* text) {
  return ReadDecimal<std::int64_t>(text);
}
std::string IntToText(std::int32_t value) {
  return ToText(value);
}
std::string UIntToText(std::uint32_t value) {
  return ToText(value);
}

}  // namespace intake
