// The value conversions of the connection parser. Each gives exactly the
// figure of the general conversion it stands for (ParseIPv4, TextToInt32,
// TextToInt64) for every text, and is quicker for the plain digits the
// firewall writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intake {

// A value in the datagram: its first character, and one past the
// terminating zero of the datagram's text, which bounds what may be read.
struct ValueText {
  const char* at;
  const char* end;
  bool CanLoad(std::size_t bytes) const { return static_cast<std::size_t>(end - at) >= bytes; }
};

// The port: the low 16 bits of TextToInt32, so -1 becomes 65535 and 65537
// becomes 1.
std::uint16_t ReadPort(ValueText value);

// A count of bytes in bits: TextToInt64 times 8, wrapping modulo 2^64.
std::int64_t ReadBits(ValueText value);

// ParseIPv4 of the text from the value on.
std::uint32_t ReadAddress(ValueText value);

}  // namespace intake
