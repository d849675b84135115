// Decimal conversions shared by the parser, the settings and the status line.
#pragma once

#include <cstdint>
#include <string>

namespace intake {

// The usual conversion of decimal text to a signed 32-bit integer, as C's
// atoi reads it: leading white space skipped, an optional sign, digits up to
// the first non-digit; no digits give 0; a value beyond the 32-bit range
// gives the nearest limit. Null reads as empty text.
std::int32_t TextToInt32(const char* text);

// The same conversion to a signed 64-bit integer.
std::int64_t TextToInt64(const char* text);

// "%d" and "%u" of a 32-bit value.
std::string IntToText(std::int32_t value);
std::string UIntToText(std::uint32_t value);

}  // namespace intake
