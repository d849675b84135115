#include "intake/conn_parser.h"

#include <cstring>

#include "intake/conn_parser_scan.h"
#include "intake/conn_parser_values.h"

namespace intake {
namespace {

// What strncmp(text, prefix, strlen(prefix)) == 0 says, written out so that
// the compiler sees the few bytes compared.
template <std::size_t N>
bool StartsWith(const char* text, const char (&prefix)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (text[i] != prefix[i])
      return false;
  }
  return true;
}

}  // namespace

ParseOutcome ParseConnEvent(const char* text, ConnEvent& slot) {
  return ParseConnEvent(text, std::strlen(text), slot);
}

ParseOutcome ParseConnEvent(const char* buffer, std::size_t size, ConnEvent& slot) {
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
  // The value readers may look at any byte of the buffer: each stops at the
  // first byte that cannot belong to its value, and a zero is none.
  const char* const text = buffer;
  const KeyScan scan(buffer, size);
  const char* const end = buffer + size + 1;

  std::size_t p = scan.Find(0, kConn);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kConn - 1;

  // Prefix comparisons in place: "closed" counts as a close. Each byte is
  // compared only while the ones before it matched, so the terminating zero
  // stops a comparison before it reads past the text.
  if (StartsWith(text + p, "close")) {
    slot.session.isClose = 1;
  } else if (StartsWith(text + p, "open")) {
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
  slot.sourceAddress = ReadAddress(ValueText{text + p, end});

  p = scan.FindValueOfEither(p, kSrcPort, kSrcId);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  slot.session.sourcePort = ReadPort(ValueText{text + p, end});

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
  slot.session.destinationAddress = ReadAddress(ValueText{text + p, end});

  p = scan.FindValueOfEither(p, kDestPort, kDestId);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  slot.session.destinationPort = ReadPort(ValueText{text + p, end});

  if (slot.session.isClose == 1) {
    p = scan.Find(p, kOrigSent);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    p += sizeof kOrigSent - 1;
    slot.origSent = ReadBits(ValueText{text + p, end});

    p = scan.Find(p, kTermSent);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    p += sizeof kTermSent - 1;
    slot.termSent = ReadBits(ValueText{text + p, end});

    if (slot.origSent == 0 && slot.termSent == 0)
      return ParseOutcome::kEventZeroCounts;
  }
  return ParseOutcome::kEvent;
}

}  // namespace intake
