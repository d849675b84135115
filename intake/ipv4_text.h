// IPv4 address values and their texts. An address value is an unsigned
// 32-bit number whose most significant byte is the first dotted number;
// 0 means "no address" (and "every address" in a filter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace intake {

// Length of FormatIPv4's text, and the buffer it needs.
constexpr int kIPv4TextLength = 15;
constexpr int kIPv4BufferSize = kIPv4TextLength + 1;

// Reads a dotted address from the start of a zero-terminated text and reads
// only as far as it needs. Each of the four parts is a saturating decimal
// conversion; the parts are combined as a sum that wraps in 32 bits, so a
// part above 255 carries into the one above it and a negative part borrows.
// Dots are searched for past anything in the way, also past the end of the
// address itself. Fewer than three dots give 0.
std::uint32_t ParseIPv4(const char* text);

// Writes "%3d.%3d.%3d.%3d": always 15 characters and a zero byte, so that the
// text order of two addresses is their numeric order.
void FormatIPv4(std::uint32_t address, char (&buffer)[kIPv4BufferSize]);

// Reads text that is exactly a dotted address, as a person types it into a
// setting: four decimal parts of 0 to 255 joined by dots, and nothing else
// (no blanks, signs or further characters). A part with a leading zero
// ("010") is refused, since some programs read it as octal and the address
// would not be the one the person meant. Sets `address` and returns true,
// or returns false and leaves `address` as it was.
bool ParseStrictIPv4(std::string_view text, std::uint32_t& address);

// The address as a person writes it: "192.0.2.7", without padding.
std::string PlainIPv4Text(std::uint32_t address);

}  // namespace intake
