// Holds the single-pass connection parser to the key-by-key reference: for
// every datagram both must give the same outcome and write the same fields.
// Every build of the parser this processor runs is held to it.
// Each input is tried twice: as the raw datagram, and with its bytes from
// 0x80 up read as shorthand for the parser's keys and for values at the
// edges of the conversions, so that the fuzzer reaches texts that hold many
// keys in odd orders without having to spell them out letter by letter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "intake/conn_parser.h"
#include "intake/conn_parser_reference.h"

namespace {

constexpr std::size_t kDatagramLimit = 2000;

constexpr const char* kShorthand[] = {
    " conn=",
    "close",
    "open",
    "connipproto=",
    "connsrcip=",
    "connsrcport=",
    "connsrcid=",
    "conndestif=",
    "conndestip=",
    "conndestport=",
    "conndestid=",
    "origsent=",
    "termsent=",
    "10.1.2.3",
    "65537",
    "-1",
    "0",
    "99999",
    "9223372036854775807",
    "1.2.3",
    "conn",
    "sent=",
    " ",
    "abcdefghijklmnopqrst",
    "2305843009213693952",
    " +7",
    "\t-12",
    "1..2.3.4",
    "999.999.999.999",
    "4294967296",
};

bool SameFields(const intake::ConnEvent& a, const intake::ConnEvent& b) {
  return std::memcmp(a.interfaceName, b.interfaceName, sizeof a.interfaceName) == 0 &&
         a.origSent == b.origSent && a.termSent == b.termSent &&
         a.session.openTime == b.session.openTime &&
         a.session.destinationAddress == b.session.destinationAddress &&
         a.session.sourcePort == b.session.sourcePort &&
         a.session.destinationPort == b.session.destinationPort &&
         a.session.protocolLetter == b.session.protocolLetter &&
         a.session.isClose == b.session.isClose && a.sourceAddress == b.sourceAddress &&
         a.firewallAddress == b.firewallAddress;
}

// Runs the reference parser on `text` from the slot bytes the fast parser
// started from, and traps unless both gave the same outcome and fields.
void CompareOn(const char* text, const intake::ParseOutcome fastOutcome,
               const intake::ConnEvent& fast) {
  intake::ConnEvent reference;
  std::memset(&reference, 0xA5, sizeof reference);
  const intake::ParseOutcome referenceOutcome = intake::reference::ParseConnEvent(text, reference);
  if (fastOutcome != referenceOutcome || !SameFields(fast, reference))
    __builtin_trap();
}

void Compare(const std::string& datagram) {
  // The text up to its first zero byte, in a block of exactly its size, so
  // that AddressSanitizer sees any read past the terminating zero.
  const std::size_t length = std::strlen(datagram.c_str());
  const std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), datagram.c_str(), length + 1);
  intake::ConnEvent fast;
  std::memset(&fast, 0xA5, sizeof fast);
  CompareOn(text.get(), intake::ParseConnEvent(text.get(), fast), fast);
  if (std::memcmp(text.get(), datagram.c_str(), length + 1) != 0)
    __builtin_trap();

  // The whole datagram as the receiver has it, zero bytes and all, with the
  // zero it writes after the last byte: the text still ends at the first.
  const std::unique_ptr<char[]> whole(new char[datagram.size() + 1]);
  std::memcpy(whole.get(), datagram.data(), datagram.size());
  whole[datagram.size()] = '\0';
  for (const intake::ParserBuild build :
       {intake::ParserBuild::kBaseline, intake::ParserBuild::kWide}) {
    if (!intake::CanUseParserBuild(build))
      continue;
    std::memset(&fast, 0xA5, sizeof fast);
    CompareOn(text.get(), intake::ParseConnEventWith(build, text.get(), length, fast), fast);
    std::memset(&fast, 0xA5, sizeof fast);
    CompareOn(whole.get(), intake::ParseConnEventWith(build, whole.get(), datagram.size(), fast),
              fast);
  }
  if (std::memcmp(whole.get(), datagram.data(), datagram.size()) != 0)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  Compare(std::string(bytes, size < kDatagramLimit ? size : kDatagramLimit));

  std::string expanded;
  for (std::size_t i = 0; i < size && expanded.size() < kDatagramLimit; ++i) {
    const unsigned byte = data[i];
    if (byte >= 0x80 && byte - 0x80 < std::size(kShorthand)) {
      expanded += kShorthand[byte - 0x80];
    } else {
      expanded += bytes[i];
    }
  }
  if (expanded.size() > kDatagramLimit)
    expanded.resize(kDatagramLimit);
  Compare(expanded);
  return 0;
}
