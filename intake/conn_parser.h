// Recognises the firewall's connection-open and connection-close messages.
#pragma once

#include <cstddef>

#include "intake/conn_event.h"

namespace intake {

enum class ParseOutcome {
  kUnrecognised,     // no complete connection event; nothing to publish
  kEvent,            // a complete open or close event, ready to publish
  kEventZeroCounts,  // a complete close whose two counts are both 0
};

// Looks for the keys " conn=", "connipproto=", "connsrcip=", "connsrcport="
// (else "connsrcid="), "conndestif=", "conndestip=", "conndestport=" (else
// "conndestid=") and, for a close, "origsent=" and "termsent=", each searched
// from where the previous value begins, and writes their values straight into
// `slot` as it goes. The outcome and every byte written are those of
// searching key after key with strstr (intake/conn_parser_reference.h).
// `text` is zero-terminated and left unchanged; it is measured first, then
// read as the sized form below reads it. The slot's session.openTime and
// firewallAddress are the caller's; fields written before a failed step
// stay in the slot. An interface name longer than 15 characters is cut to
// its first 15.
ParseOutcome ParseConnEvent(const char* text, ConnEvent& slot);

// The same for a text in a buffer of `size` bytes and a zero byte after
// them (buffer[size] == 0), as a datagram arrives: the text ends at the
// buffer's first zero byte, which may come before `size`. The text is read
// once from left to right, its end found on the way; quicker, as it is not
// measured first.
ParseOutcome ParseConnEvent(const char* buffer, std::size_t size, ConnEvent& slot);

// The builds of the parser a program may hold (intake/conn_parser_build.h).
// ParseConnEvent runs the widest one this processor can run; every build
// gives the same outcome and writes the same bytes.
enum class ParserBuild {
  kBaseline,  // every x86-64 processor, and other families
  kWide,      // x86-64 with AVX2, BMI1 and BMI2
};

// Whether this program holds `build` and this processor can run it.
bool CanUseParserBuild(ParserBuild build);

// ParseConnEvent(buffer, size, slot) by the given build, which must be
// usable: for the tests and benchmarks that hold the builds to each other.
ParseOutcome ParseConnEventWith(ParserBuild build, const char* buffer, std::size_t size,
                                ConnEvent& slot);

}  // namespace intake
