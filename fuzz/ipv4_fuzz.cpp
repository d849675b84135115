// ParseIPv4 on arbitrary text, and the round trip through FormatIPv4.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "intake/ipv4_text.h"

// Formats whatever value the input parses to, then traps if that text's length is off or it parses
// back differently.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The copy gives c_str() a terminating zero, which the raw input need not have.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::uint32_t value = intake::ParseIPv4(text.c_str());
  char buffer[intake::kIPv4BufferSize];
  intake::FormatIPv4(value, buffer);
  if (std::strlen(buffer) != intake::kIPv4TextLength)
    __builtin_trap();
  if (intake::ParseIPv4(buffer) != value)
    __builtin_trap();
  return 0;
}
