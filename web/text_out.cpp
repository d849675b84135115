/*
 * Appends values to a growing text in the forms that JSON, CSV and Prometheus labels require. Each
 * format has its own escaping, so the string functions are not interchangeable, while the number
 * functions serve more than one format. Nothing already in the output is read or changed, which
 * lets callers build an answer piece by piece.
 */
#include "web/text_out.h"

#include <charconv>
#include <cmath>

namespace web {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  // The text must not be empty, since its first byte is read at once. Lead bytes 0xC0 and 0xC1 are
  // refused below because they could only begin overlong forms.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length)
    return 0;
  // The mask keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4.
  // For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
  std::uint32_t code = lead & (0x3Fu >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return 0;
  return length;
}

template <typename T>
void AppendInteger(std::string& out, T value) {
  // The longest 64-bit values take 20 characters, sign included, so the conversion always fits. It
  // writes no terminating zero, hence the append up to the returned end.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the test below, so the
    // byte is made unsigned first.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      // Only the one bad byte is replaced, and reading resumes at the next: C3 followed by "A"
      // gives U+FFFD and then "A".
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  // The shortest form of a double takes at most 24 characters, so this always fits. The text does
  // not depend on the locale: the decimal sign is a point, which CSV relies on.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendNumber(std::string& out, std::int64_t value) {
  AppendInteger(out, value);
}

void AppendNumber(std::string& out, std::uint64_t value) {
  AppendInteger(out, value);
}

void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

// Unlike AppendJsonString, this passes every other byte through unchanged, invalid UTF-8 and
// control characters included.
void AppendLabelValue(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace web
