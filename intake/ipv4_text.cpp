/*
 * Converts IPv4 addresses between dotted text and a 32-bit number whose top byte is the first
 * part. ParseIPv4 is lenient: it reads each part with TextToInt32, skips whatever lies before the
 * next dot, and gives 0 when a dot is missing. ParseStrictIPv4 accepts only the plain form that
 * PlainIPv4Text writes, while FormatIPv4 pads each part to three columns.
 */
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
    // Tests the whole value, not the tens digit, so 105 keeps its middle zero while 7 gets two
    // blanks.
    field[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    field[2] = static_cast<char>('0' + value % 10);
    if (part < 3)
      field[3] = '.';
  }
  buffer[kIPv4TextLength] = '\0';
}

bool ParseStrictIPv4(std::string_view text, std::uint32_t& address) {
  std::uint32_t value = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at == text.size() || text[at] != '.')
        return false;
      ++at;
    }
    const std::size_t start = at;
    std::uint32_t number = 0;
    // At most three digits, so that the number cannot overflow before the
    // range check.
    while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') {
      number = number * 10u + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
    }
    const std::size_t digits = at - start;
    // A lone "0" passes but "01" does not. A fourth digit stays unread and then fails the test for
    // a dot or for the end of the text.
    if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0'))
      return false;
    value = value << 8 | number;
  }
  if (at != text.size())
    return false;
  address = value;
  return true;
}

std::string PlainIPv4Text(std::uint32_t address) {
  std::string text;
  text.reserve(kIPv4TextLength);
  for (int part = 0; part < 4; ++part) {
    if (part > 0)
      text += '.';
    text += UIntToText((address >> (24 - 8 * part)) & 0xFFu);
  }
  return text;
}

}  // namespace intake
