#include "intake/conn_parser_values.h"

#include <bit>
#include <cstring>

#include "intake/conn_parser_scan.h"  // whether SSE2 is used, and its header
#if defined(__SSSE3__) && defined(SYSLOG_KEY_SCAN_SSE2)
#include <tmmintrin.h>
#endif
#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace intake::SYSLOG_PARSER_BUILD {
namespace {

// The values are read eight bytes at a time when the firewall wrote them
// as plain digits, and by the general conversions otherwise (a sign,
// leading white space, no digits, more digits than the fast way takes, or
// too near the end of the buffer to load eight bytes), so that every text
// gives the same figure as the general conversion alone. A byte-wise loop
// would stop at an unforeseeable digit and pay a mispredicted branch for
// each number; here the number of digits is counted without branches.

constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t kOnes = 0x0101010101010101u;

std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The eight bytes as digit values where they are digits ('0' to '9' become
// 0 to 9 and nothing else does), and how many of them lead, first byte
// first (the lowest byte of a little-endian load).
struct Digits {
  std::uint64_t values;
  int count;
};

Digits LeadingDigits(std::uint64_t word) {
  const std::uint64_t values = word ^ (0x30 * kOnes);
  // The top bit of each byte is set where the byte is above 9; the mask
  // keeps the sum inside the byte.
  const std::uint64_t above9 =
      (((values & (0x7F * kOnes)) + 0x76 * kOnes) | values) & (0x80 * kOnes);
  return {values, above9 == 0 ? 8 : std::countr_zero(above9) / 8};
}

// The number that the first `count` (1 to 8) digit values spell.
std::uint64_t DigitsToNumber(Digits digits) {
  // Shifted so that the digits end at the top byte, with zero digits below:
  // then pairs, quads and the eight combine as tens, hundreds, ten-thousands.
  std::uint64_t v = digits.values << (8 * (8 - digits.count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFu;
  return v;
}

}  // namespace

// Five digits cannot saturate the 32-bit conversion.

ValueRead<std::uint16_t> ReadPort(ValueText value) {
  if (kLittleEndian && value.CanLoad(8)) {
    const Digits digits = LeadingDigits(Load8(value.at));
    if (digits.count >= 1 && digits.count <= 5) {
      return {static_cast<std::uint16_t>(DigitsToNumber(digits)),
              static_cast<std::size_t>(digits.count)};
    }
  }
  return {static_cast<std::uint16_t>(static_cast<std::uint32_t>(TextToInt32(value.at))), 0};
}

// Counts arrive in bytes and are kept in bits; the product wraps modulo 2^64.
// Fifteen digits cannot saturate a signed 64-bit value.
ValueRead<std::int64_t> ReadBits(ValueText value) {
  std::uint64_t bytes = 0;
  std::size_t length = 0;
  // The last count of a close ends the datagram, so most counts have fewer
  // than 16 bytes after them: the second eight are loaded only when needed.
  if (kLittleEndian && value.CanLoad(8)) {
    const Digits high = LeadingDigits(Load8(value.at));
    if (high.count >= 1 && high.count < 8) {
      bytes = DigitsToNumber(high);
      length = static_cast<std::size_t>(high.count);
    } else if (high.count == 8 && value.CanLoad(16)) {
      const Digits low = LeadingDigits(Load8(value.at + 8));
      if (low.count < 8) {
        bytes = DigitsToNumber(high);
        if (low.count > 0) {
          std::uint64_t scale = 1;
          for (int i = 0; i < low.count; ++i) scale *= 10u;
          bytes = bytes * scale + DigitsToNumber(low);
        }
        length = 8 + static_cast<std::size_t>(low.count);
      }
    }
  }
  if (length == 0)
    bytes = static_cast<std::uint64_t>(TextToInt64(value.at));
  return {static_cast<std::int64_t>(bytes * 8u), length};
}

namespace {

#if defined(SYSLOG_KEY_SCAN_SSE2)
#if defined(__SSSE3__)
// For each combination of part lengths (1 to 3 digits each, 81 in all), the
// byte shuffle that moves each part's digits into a lane of its own, as
// hundreds, tens and ones (a missing digit is a zero), so that two
// multiply-adds read all four parts at once.
struct PartShuffles {
  alignas(16) std::uint8_t lanes[81][16];
};

constexpr PartShuffles MakePartShuffles() {
  PartShuffles table{};
  for (unsigned index = 0; index < 81; ++index) {
    const unsigned lengths[4] = {index / 27 + 1, index / 9 % 3 + 1, index / 3 % 3 + 1,
                                 index % 3 + 1};
    unsigned begin = 0;
    for (unsigned part = 0; part < 4; ++part) {
      const unsigned end = begin + lengths[part];
      std::uint8_t* lane = table.lanes[index] + 4 * part;
      // 0x80 shuffles in a zero.
      lane[0] = lengths[part] == 3 ? static_cast<std::uint8_t>(end - 3) : 0x80;
      lane[1] = lengths[part] >= 2 ? static_cast<std::uint8_t>(end - 2) : 0x80;
      lane[2] = static_cast<std::uint8_t>(end - 1);
      lane[3] = 0x80;
      begin = end + 1;
    }
  }
  return table;
}

constexpr PartShuffles kPartShuffles = MakePartShuffles();

// The address from the digit values of "a.b.c.d" and the parts' lengths.
std::uint32_t PartsByShuffle(__m128i digitValues, const unsigned (&lengths)[4]) {
  const unsigned index =
      (lengths[0] - 1) * 27 + (lengths[1] - 1) * 9 + (lengths[2] - 1) * 3 + (lengths[3] - 1);
  const __m128i lanes = _mm_shuffle_epi8(
      digitValues, _mm_load_si128(reinterpret_cast<const __m128i*>(kPartShuffles.lanes[index])));
  // Hundreds and tens, ones and nothing: two sums per part, then one.
  const __m128i pairs = _mm_maddubs_epi16(
      lanes, _mm_setr_epi8(100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0));
  const __m128i parts = _mm_madd_epi16(pairs, _mm_set1_epi16(1));
  // Parts below 1,000 fit 16 bits: a * 256 + b and c * 256 + d, then the
  // sum that wraps in 32 bits as the general reader computes it.
  const __m128i halves =
      _mm_madd_epi16(_mm_packs_epi32(parts, parts), _mm_setr_epi16(256, 1, 256, 1, 256, 1, 256, 1));
  const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(halves));
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 4)));
  return high * 0x10000u + low;
}
#endif

// The parts of "a.b.c.d" from one 16-byte load, without a branch per
// digit: where the dots and the digits are gives each part's length, and
// each part is read from its digits at once. Fails, leaving the address to
// the general reader, unless the 16 bytes lie in the buffer and the text
// there is an address as ReadAddress below describes, ending before the
// 16th byte.
bool ReadAddressAtOnce(ValueText value, ValueRead<std::uint32_t>& address) {
  if (!value.CanLoad(16))
    return false;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.at));
  const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const unsigned digits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digitValues, _mm_set1_epi8(9)), digitValues)));
  const unsigned dots =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  // The first three dots, and the first byte after the third that is no
  // digit; 16 stands for "not among the 16 bytes".
  const unsigned dot1 = static_cast<unsigned>(std::countr_zero(dots | 0x10000u));
  const unsigned afterDot1 = dots & (dots - 1);
  const unsigned dot2 = static_cast<unsigned>(std::countr_zero(afterDot1 | 0x10000u));
  const unsigned afterDot2 = afterDot1 & (afterDot1 - 1);
  const unsigned dot3 = static_cast<unsigned>(std::countr_zero(afterDot2 | 0x10000u));
  if (dot3 >= 15)
    return false;
  const unsigned stop =
      static_cast<unsigned>(std::countr_zero((~digits & (0xFFFFu << (dot3 + 1))) | 0x10000u));
  if (stop >= 16)
    return false;
  // Every byte before the stop is a digit or one of the three dots ...
  const unsigned before = (1u << stop) - 1u;
  if (((digits | dots) & before) != before)
    return false;
    // ... and each part has one to three digits.
#if defined(__SSSE3__)
  const unsigned lengths[4] = {dot1, dot2 - dot1 - 1, dot3 - dot2 - 1, stop - dot3 - 1};
  if ((lengths[0] - 1u > 2u) | (lengths[1] - 1u > 2u) | (lengths[2] - 1u > 2u) |
      (lengths[3] - 1u > 2u)) {
    return false;
  }
  address = {PartsByShuffle(digitValues, lengths), stop};
  return true;
#else
  const unsigned ends[4] = {dot1, dot2, dot3, stop};
  unsigned char padded[3 + 16] = {};  // three zero digits in front of the first part
  _mm_storeu_si128(reinterpret_cast<__m128i*>(padded + 3), digitValues);
  // The weights of a part's digits by its length, from a table rather
  // than by tests of the length: the lengths change from address to
  // address, and a branch on them would be mispredicted again and again.
  static constexpr std::uint32_t kTens[4] = {0, 0, 10, 10};
  static constexpr std::uint32_t kHundreds[4] = {0, 0, 0, 100};
  std::uint32_t sum = 0;
  unsigned begin = 0;
  for (const unsigned end : ends) {
    const unsigned length = end - begin;
    if (length - 1u > 2u)
      return false;
    const unsigned char* last = padded + 3 + end - 1;
    const std::uint32_t part = last[0] + kTens[length] * last[-1] + kHundreds[length] * last[-2];
    // A sum that wraps in 32 bits, as the general reader computes it.
    sum = sum * 0x100u + part;
    begin = end + 1;
  }
  address = {sum, stop};
  return true;
#endif
}
#endif

}  // namespace

// "a.b.c.d" with one to three digits in each part and no digit after the
// last: each part is then exactly what the saturating conversion reads and
// each dot the next one the general reader would find.
ValueRead<std::uint32_t> ReadAddress(ValueText value) {
#if defined(SYSLOG_KEY_SCAN_SSE2)
  if (ValueRead<std::uint32_t> address{}; ReadAddressAtOnce(value, address))
    return address;
#endif
  if (kLittleEndian) {
    const char* p = value.at;
    std::uint32_t sum = 0;
    int part = 0;
    for (; part < 4 && static_cast<std::size_t>(value.end - p) >= 8; ++part) {
      const Digits digits = LeadingDigits(Load8(p));
      if (digits.count < 1 || digits.count > 3 || (part < 3 && p[digits.count] != '.'))
        break;
      // A sum that wraps in 32 bits, as the general reader computes it.
      sum = sum * 0x100u + static_cast<std::uint32_t>(DigitsToNumber(digits));
      p += digits.count + 1;
    }
    if (part == 4)
      return {sum, static_cast<std::size_t>(p - 1 - value.at)};
  }
  return {ParseIPv4(value.at), 0};
}

}  // namespace intake::SYSLOG_PARSER_BUILD
