#include "intake/conn_parser_reference.h"

#include <cstring>

#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace intake::reference {
namespace {

// The first occurrence of `key` at or after `from`, or null.
const char* Find(const char* from, const char* key) {
  return std::strstr(from, key);
}

template <std::size_t N>
constexpr std::size_t Len(const char (&)[N]) {
  return N - 1;
}

// Ports keep the low 16 bits of the saturating 32-bit conversion, so -1
// becomes 65535 and 65537 becomes 1.
std::uint16_t ToPort(const char* value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(TextToInt32(value)));
}

// Counts arrive in bytes and are kept in bits; the product wraps modulo 2^64.
std::int64_t ToBits(const char* value) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(TextToInt64(value)) * 8u);
}

// Finds `primary` anywhere in the rest of the text, else `fallback`: the
// primary key wins even when the fallback comes first. Returns the value's
// first character, or null.
const char* FindEither(const char* from, const char* primary, std::size_t primaryLength,
                       const char* fallback, std::size_t fallbackLength) {
  if (const char* key = Find(from, primary))
    return key + primaryLength;
  if (const char* key = Find(from, fallback))
    return key + fallbackLength;
  return nullptr;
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

  const char* p = Find(text, kConn);
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  p += Len(kConn);

  // Prefix comparisons in place: "closed" counts as a close.
  if (std::strncmp(p, "close", 5) == 0) {
    slot.session.isClose = 1;
  } else if (std::strncmp(p, "open", 4) == 0) {
    slot.session.isClose = 0;
  } else {
    return ParseOutcome::kUnrecognised;
  }

  p = Find(p, kProto);
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  p += Len(kProto);
  // Whatever the character is, even the terminating zero of a text that
  // ends right after the key.
  slot.session.protocolLetter = *p;

  p = Find(p, kSrcIp);
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  p += Len(kSrcIp);
  slot.sourceAddress = ParseIPv4(p);

  p = FindEither(p, kSrcPort, Len(kSrcPort), kSrcId, Len(kSrcId));
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  slot.session.sourcePort = ToPort(p);

  p = Find(p, kDestIf);
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  p += Len(kDestIf);
  const char* blank = std::strchr(p, ' ');
  if (blank == nullptr)
    return ParseOutcome::kUnrecognised;
  std::size_t nameLength = static_cast<std::size_t>(blank - p);
  if (nameLength > kInterfaceNameSize - 1)
    nameLength = kInterfaceNameSize - 1;
  std::memcpy(slot.interfaceName, p, nameLength);
  slot.interfaceName[nameLength] = '\0';
  p = blank;

  p = Find(p, kDestIp);
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  p += Len(kDestIp);
  slot.session.destinationAddress = ParseIPv4(p);

  p = FindEither(p, kDestPort, Len(kDestPort), kDestId, Len(kDestId));
  if (p == nullptr)
    return ParseOutcome::kUnrecognised;
  slot.session.destinationPort = ToPort(p);

  if (slot.session.isClose == 1) {
    p = Find(p, kOrigSent);
    if (p == nullptr)
      return ParseOutcome::kUnrecognised;
    p += Len(kOrigSent);
    slot.origSent = ToBits(p);

    p = Find(p, kTermSent);
    if (p == nullptr)
      return ParseOutcome::kUnrecognised;
    p += Len(kTermSent);
    slot.termSent = ToBits(p);

    if (slot.origSent == 0 && slot.termSent == 0)
      return ParseOutcome::kEventZeroCounts;
  }
  return ParseOutcome::kEvent;
}

}  // namespace intake::reference
