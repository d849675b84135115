// The parse itself, compiled once per build of the parser
// (intake/conn_parser_build.h).
#include <cstring>

#include "intake/conn_parser.h"
#include "intake/conn_parser_build.h"
#include "intake/conn_parser_scan.h"
#include "intake/conn_parser_values.h"

namespace intake::SYSLOG_PARSER_BUILD {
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

ParseOutcome ParseDatagram(const char* buffer, std::size_t size, ConnEvent& slot) {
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

  // Where the value of `key` begins, searched for from `p`, the value just
  // read. When that value took `length` bytes (0: not known) that hold no
  // '=' or zero, a blank and the key right after them end the search there.
  const auto valueOf = [&scan](std::size_t p, std::size_t length, const auto& key) {
    if (length != 0) {
      if (const std::size_t value = scan.ValueAfterBlank(p + length, key); value != kNone)
        return value;
    }
    const std::size_t at = scan.Find(p, key);
    return at == kNone ? kNone : at + sizeof key - 1;
  };
  // The same for a port, whose key wins wherever it is: only that key may
  // end the search early.
  const auto portValueOf = [&scan](std::size_t p, std::size_t length, const auto& key,
                                   const auto& fallback) {
    if (length != 0) {
      if (const std::size_t value = scan.ValueAfterBlank(p + length, key); value != kNone)
        return value;
    }
    return scan.FindValueOfEither(p, key, fallback);
  };

  std::size_t p = scan.Find(0, kConn);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  p += sizeof kConn - 1;

  // Prefix comparisons in place: "closed" counts as a close. Each byte is
  // compared only while the ones before it matched, so the terminating zero
  // stops a comparison before it reads past the text.
  std::size_t length = 0;
  if (StartsWith(text + p, "close")) {
    slot.session.isClose = 1;
    length = sizeof "close" - 1;
  } else if (StartsWith(text + p, "open")) {
    slot.session.isClose = 0;
    length = sizeof "open" - 1;
  } else {
    return ParseOutcome::kUnrecognised;
  }

  p = valueOf(p, length, kProto);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  // Whatever the character is, even the terminating zero of a text that
  // ends right after the key.
  slot.session.protocolLetter = text[p];

  p = valueOf(p, 0, kSrcIp);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  const ValueRead source = ReadAddress(ValueText{text + p, end});
  slot.sourceAddress = source.value;

  p = portValueOf(p, source.length, kSrcPort, kSrcId);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  const ValueRead sourcePort = ReadPort(ValueText{text + p, end});
  slot.session.sourcePort = sourcePort.value;

  p = valueOf(p, sourcePort.length, kDestIf);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  const std::size_t blank = scan.FindBlank(p);
  if (blank == kNone)
    return ParseOutcome::kUnrecognised;
  std::size_t nameLength = blank - p;
  if (nameLength > kInterfaceNameSize - 1)
    nameLength = kInterfaceNameSize - 1;
  std::memcpy(slot.interfaceName, text + p, nameLength);
  slot.interfaceName[nameLength] = '\0';

  // The search starts at the blank itself: nothing lies between.
  p = scan.ValueAfterBlank(blank, kDestIp);
  if (p == kNone) {
    p = scan.Find(blank, kDestIp);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    p += sizeof kDestIp - 1;
  }
  const ValueRead destination = ReadAddress(ValueText{text + p, end});
  slot.session.destinationAddress = destination.value;

  p = portValueOf(p, destination.length, kDestPort, kDestId);
  if (p == kNone)
    return ParseOutcome::kUnrecognised;
  const ValueRead destinationPort = ReadPort(ValueText{text + p, end});
  slot.session.destinationPort = destinationPort.value;

  if (slot.session.isClose == 1) {
    p = valueOf(p, destinationPort.length, kOrigSent);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    const ValueRead orig = ReadBits(ValueText{text + p, end});
    slot.origSent = orig.value;

    p = valueOf(p, orig.length, kTermSent);
    if (p == kNone)
      return ParseOutcome::kUnrecognised;
    slot.termSent = ReadBits(ValueText{text + p, end}).value;

    if (slot.origSent == 0 && slot.termSent == 0)
      return ParseOutcome::kEventZeroCounts;
  }
  return ParseOutcome::kEvent;
}

}  // namespace intake::SYSLOG_PARSER_BUILD
