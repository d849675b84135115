#include "intake/conn_parser.h"

#include <cstring>

#include "intake/conn_parser_scan.h"
#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace intake {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The values below are read by a short loop when they are plain digits, as
// the firewall writes them, and by the general conversions otherwise (a
// sign, leading white space, too many digits, no digits at all), so that
// every text gives the same figure as the general conversion alone.

// Ports keep the low 16 bits of the saturating 32-bit conversion, so -1
// becomes 65535 and 65537 becomes 1. Five digits cannot saturate.
std::uint16_t ReadPort(const char* value) {
  std::uint32_t port = 0;
  int digits = 0;
  for (; digits < 5 && IsDigit(value[digits]); ++digits) {
    port = port * 10u + static_cast<std::uint32_t>(value[digits] - '0');
  }
  if (digits == 0 || IsDigit(value[digits])) {
    port = static_cast<std::uint32_t>(TextToInt32(value));
  }
  return static_cast<std::uint16_t>(port);
}

// Counts arrive in bytes and are kept in bits; the product wraps modulo 2^64.
// Eighteen digits cannot saturate a signed 64-bit value.
std::int64_t ReadBits(const char* value) {
  std::uint64_t bytes = 0;
  int digits = 0;
  for (; digits < 18 && IsDigit(value[digits]); ++digits) {
    bytes = bytes * 10u + static_cast<std::uint64_t>(value[digits] - '0');
  }
  if (digits == 0 || IsDigit(value[digits])) {
    bytes = static_cast<std::uint64_t>(TextToInt64(value));
  }
  return static_cast<std::int64_t>(bytes * 8u);
}

// "a.b.c.d" with one to three digits in each part and no digit after the
// last: each part is then exactly what the saturating conversion reads and
// each dot the next one the general reader would find.
std::uint32_t ReadAddress(const char* value) {
  const char* p = value;
  std::uint32_t sum = 0;
  for (int part = 0; part < 4; ++part) {
    std::uint32_t number = 0;
    int digits = 0;
    for (; digits < 3 && IsDigit(*p); ++digits, ++p) {
      number = number * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    if (digits == 0 || (part < 3 ? *p != '.' : IsDigit(*p)))
      return ParseIPv4(value);
    if (part < 3)
      ++p;
    // A sum that wraps in 32 bits, as the general reader computes it.
    sum = sum * 0x100u + number;
  }
  return sum;
}

}  // namespace

ParseOutcome ParseConnEvent(const char* text, ConnEvent& slot) {
  static constexpr char kConn[] = " conn=";
  static constexpr char kProto[] = "connipproto=";
  static constexpr char kSrcIp[] = "connsrcip=";
  static constexpr char kSrcPort[] = "connsrcport=";
  static constexpr char kSrcId[] = "connsrcid=";
  static constexpr char kDestIf[] = "conndestif=";
  static constexpr char kDestIp[] = "conndestip=";
  static constexpr char kDestPort[] = "conndestport=";
  static constexpr char kDestId[] = "conndestid=";
  static constexpr char kOrigSent[] = "origsent=";
  static constexpr char kTermSent[] = "termsent=";
  constexpr std::size_t kNone = KeyScan::kNone;

  // Positions below are indices into the text; each search starts where
  // the previous value begins, so the text is read once from left to right.
  const KeyScan scan(text, std::strlen(text));

  std::size_t p = scan.Find(0, kConn);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kConn - 1;

  // Prefix comparisons in place: "closed" counts as a close. The zero byte
  // at the end stops either comparison before it reads past the text.
  if (std::strncmp(text + p, "close", 5) == 0) {
    slot.session.isClose = 1;
  } else if (std::strncmp(text + p, "open", 4) == 0) {
    slot.session.isClose = 0;
  } else {
    return ParseOutcome::kUnrecognised;
  }

  p = scan.Find(p, kProto);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kProto - 1;
  // Whatever the character is, even the terminating zero of a text that
  // ends right after the key.
  slot.session.protocolLetter = text[p];

  p = scan.Find(p, kSrcIp);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kSrcIp - 1;
  slot.sourceAddress = ReadAddress(text + p);

  p = scan.FindValueOfEither(p, kSrcPort, kSrcId);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  slot.session.sourcePort = ReadPort(text + p);

  p = scan.Find(p, kDestIf);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kDestIf - 1;
  const std::size_t blank = scan.FindBlank(p);
  if (blank == kNone)
    return ParseOutcome::kUnrecognised;
  std::size_t nameLength = blank - p;
  if (nameLength > kInterfaceNameSize - 1)
    nameLength = kInterfaceNameSize - 1;
  std::memcpy(slot.interfaceName, text + p, nameLength);
  slot.interfaceName[nameLength] = '\0';
  p = blank;

  p = scan.Find(p, kDestIp);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kDestIp - 1;
  slot.session.destinationAddress = ReadAddress(text + p);

  p = scan.FindValueOfEither(p, kDestPort, kDestId);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  slot.session.destinationPort = ReadPort(text + p);

  if (slot.session.isClose == 1) {
    p = scan.Find(p, kOrigSent);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    p += sizeof kOrigSent - 1;
    slot.origSent = ReadBits(text + p);

    p = scan.Find(p, kTermSent);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    p += sizeof kTermSent - 1;
    slot.termSent = ReadBits(text + p);

    if (slot.origSent == 0 && slot.termSent == 0)
      return ParseOutcome::kEventZeroCounts;
  }
  return ParseOutcome::kEvent;
}

}  // namespace intake
