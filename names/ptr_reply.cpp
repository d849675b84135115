/*
 * Walks a raw DNS reply by hand to get the first PTR name together with its time to live, and
 * builds the name that such a query asks for. The walk steps over the questions, then goes through
 * the answers, checking the bytes left before reading fixed fields. Names are left to c-ares,
 * since they may be compressed.
 */
#include "names/ptr_reply.h"

#include <ares.h>

namespace names {
namespace {

constexpr int kHeaderBytes = 12;
constexpr int kTypePtr = 12;
constexpr int kClassInternet = 1;

// DNS sends numbers high byte first: the bytes 0x01 0x2C read as 300.
std::uint32_t Read16(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 8) | bytes[1];
}

std::uint32_t Read32(const unsigned char* bytes) {
  return (Read16(bytes) << 16) | Read16(bytes + 2);
}

// The length of the encoded name at `at`, or -1 when it is malformed. The
// library follows compression pointers and guards against their loops.
long EncodedNameLength(const unsigned char* at, const unsigned char* reply, int length,
                       std::string* name) {
  // The library allocates the text, so it is copied and then given back with ares_free_string().
  char* text = nullptr;
  long encoded = 0;
  if (ares_expand_name(at, reply, length, &text, &encoded) != ARES_SUCCESS)
    return -1;
  if (name != nullptr)
    *name = text;
  ares_free_string(text);
  return encoded;
}

}  // namespace

std::optional<PtrReply> ReadPtrReply(const unsigned char* reply, int length) {
  if (reply == nullptr || length < kHeaderBytes)
    return std::nullopt;
  // The counts come from the message and may promise more than it holds; the length checks in the
  // loops end the walk then.
  const std::uint32_t questions = Read16(reply + 4);
  const std::uint32_t answers = Read16(reply + 6);
  const unsigned char* at = reply + kHeaderBytes;
  const unsigned char* end = reply + length;
  for (std::uint32_t q = 0; q < questions; ++q) {
    const long name = EncodedNameLength(at, reply, length, nullptr);
    if (name < 0 || end - at < name + 4)
      return std::nullopt;
    at += name + 4;  // type and class
  }
  for (std::uint32_t a = 0; a < answers; ++a) {
    const long name = EncodedNameLength(at, reply, length, nullptr);
    if (name < 0 || end - at < name + 10)
      return std::nullopt;
    // This is the encoded length, not that of the expanded text: a name that is just a compression
    // pointer takes 2 bytes.
    at += name;
    const std::uint32_t type = Read16(at);
    const std::uint32_t klass = Read16(at + 2);
    const std::uint32_t ttl = Read32(at + 4);
    const std::uint32_t dataLength = Read16(at + 8);
    at += 10;
    if (end - at < static_cast<long>(dataLength))
      return std::nullopt;
    // Other records, such as a CNAME placed before the PTR, are skipped by their data length.
    if (type == kTypePtr && klass == kClassInternet) {
      PtrReply ptr;
      // The whole reply is passed because the name may point back to earlier parts of it. A PTR
      // with a bad or empty name ends the search; later records aren't tried.
      if (EncodedNameLength(at, reply, length, &ptr.name) < 0 || ptr.name.empty())
        return std::nullopt;
      // A TTL with its top bit set is to be read as 0 (RFC 2181).
      ptr.ttlSeconds = ttl > 0x7FFFFFFFu ? 0 : ttl;
      return ptr;
    }
    at += dataLength;
  }
  return std::nullopt;
}

std::string ReverseQueryName(std::uint32_t address) {
  std::string name;
  for (int shift = 0; shift < 32; shift += 8) {
    name += std::to_string((address >> shift) & 0xFF);
    name += '.';
  }
  return name + "in-addr.arpa";
}

}  // namespace names
