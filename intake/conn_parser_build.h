// The connection parser is compiled twice where the processor family
// allows it: once for every x86-64 processor (SSE2), and once for those with
// AVX2 and the bit instructions that came with it, whose 32-byte compares
// look through the firewall's header in half the steps and whose byte
// shuffle reads an address in a few instructions. The parser's time goes
// with the number of instructions it runs per datagram, not with waiting
// for memory or mispredicted branches (a line parsed over and over takes as
// long as lines that differ), so fewer instructions is what makes it
// quicker. Which build runs is decided once, by the processor.
//
// The key search, the value conversions and the parse itself are compiled
// into a namespace named by SYSLOG_PARSER_BUILD, so that the two builds of
// the same inline code never mix. Code outside them sees the build it was
// compiled with through a using-directive in each header that declares
// them: `baseline` unless the build system names another.
#pragma once

#include <cstddef>

#include "intake/conn_event.h"

#ifndef SYSLOG_PARSER_BUILD
#define SYSLOG_PARSER_BUILD baseline
#endif

namespace intake {

enum class ParseOutcome;

// Each build's parse of a datagram, as ParseConnEvent(buffer, size, slot)
// describes it.
namespace baseline {
ParseOutcome ParseDatagram(const char* buffer, std::size_t size, ConnEvent& slot);
}
#if defined(SYSLOG_HAVE_WIDE_PARSER)
namespace wide {
ParseOutcome ParseDatagram(const char* buffer, std::size_t size, ConnEvent& slot);
}
#endif

}  // namespace intake
