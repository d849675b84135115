#include "intake/ipv4_text.h"

#include "intake/number_text.h"

namespace intake {
namespace {

// Moves to the character after the next dot, or returns null at the end.
const char* AfterNextDot(const char* p) {
  while (*p != '\0' && *p != '.') ++p;
  return *p == '.' ? p + 1 : nullptr;
}

}  // namespace

std::uint32_t ParseIPv4(const char* text) {
  if (text == nullptr)
    return 0;
  const std::uint32_t a = static_cast<std::uint32_t>(TextToInt32(text));
  const char* p = AfterNextDot(text);
  if (p == nullptr)
    return 0;
  const std::uint32_t b = static_cast<std::uint32_t>(TextToInt32(p));
  p = AfterNextDot(p);
  if (p == nullptr)
    return 0;
  const std::uint32_t c = static_cast<std::uint32_t>(TextToInt32(p));
  p = AfterNextDot(p);
  if (p == nullptr)
    return 0;
  const std::uint32_t d = static_cast<std::uint32_t>(TextToInt32(p));
  // A sum, not an OR: unsigned arithmetic wraps exactly as the 32-bit
  // two's-complement sum does.
  return a * 0x1000000u + b * 0x10000u + c * 0x100u + d;
}

void FormatIPv4(std::uint32_t address, char (&buffer)[kIPv4BufferSize]) {
  for (int part = 0; part < 4; ++part) {
    unsigned value = (address >> (24 - 8 * part)) & 0xFFu;
    char* field = buffer + part * 4;
    field[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    field[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    field[2] = static_cast<char>('0' + value % 10);
    if (part < 3)
      field[3] = '.';
  }
  buffer[kIPv4TextLength] = '\0';
}

}  // namespace intake
