// The value conversions of the connection parser. Each gives exactly the
// figure of the general conversion it stands for (ParseIPv4, TextToInt32,
// TextToInt64) for every text, and is quicker for the plain digits the
// firewall writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "intake/conn_parser_build.h"

namespace intake {
namespace SYSLOG_PARSER_BUILD {

// A value in the datagram: its first character, and one past the
// terminating zero of the datagram's text, which bounds what may be read.
struct ValueText {
  const char* at;
  const char* end;
  bool CanLoad(std::size_t bytes) const { return static_cast<std::size_t>(end - at) >= bytes; }
};

// A value's figure, and how many bytes the value took when it was read
// the quick way: then those bytes are digits, or digits and dots, so none
// is '=' or zero. 0 when the general conversion read it, which does not
// tell where it stopped.
template <typename T>
struct ValueRead {
  T value;
  std::size_t length;
};

// The port: the low 16 bits of TextToInt32, so -1 becomes 65535 and 65537
// becomes 1.
ValueRead<std::uint16_t> ReadPort(ValueText value);

// A count of bytes in bits: TextToInt64 times 8, wrapping modulo 2^64.
ValueRead<std::int64_t> ReadBits(ValueText value);

// ParseIPv4 of the text from the value on.
ValueRead<std::uint32_t> ReadAddress(ValueText value);

}  // namespace SYSLOG_PARSER_BUILD
using namespace SYSLOG_PARSER_BUILD;
}  // namespace intake
