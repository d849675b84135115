// Key search for the connection parser: one forward pass over a text of
// known length that finds where a key ending in '=' occurs.
//
// Every key the parser looks for ends in '=' and holds no other '='. The
// scan therefore looks only at pairs of bytes, the key's last letter
// followed by '=': a firewall message has one '=' per field, and among
// those few end in the letter wanted, so nearly every pair found is the
// key. Sixteen positions are compared at a time where SSE2 is there.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(SYSLOG_PORTABLE_KEY_SCAN)
#include <emmintrin.h>
#define SYSLOG_KEY_SCAN_SSE2 1
#endif

namespace intake {

class KeyScan {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // `text` holds `length` bytes and a zero byte after them, which the scan
  // may read but never looks past.
  KeyScan(const char* text, std::size_t length) : text_(text), length_(length) {}

  std::size_t Length() const { return length_; }

  // Where the first occurrence of `key` begins that begins at or after
  // `from`, or kNone: what strstr(text + from, key) finds.
  template <std::size_t N>
  std::size_t Find(std::size_t from, const char (&key)[N]) const {
    constexpr std::size_t kLength = N - 1;
    static_assert(kLength >= 2);
    const char last = key[kLength - 2];
    for (std::size_t pair = NextPair(from + kLength - 2, last, last); pair != kNone;
         pair = NextPair(pair + 1, last, last)) {
      if (std::memcmp(text_ + pair + 2 - kLength, key, kLength) == 0)
        return pair + 2 - kLength;
    }
    return kNone;
  }

  // Where the value of `primary` begins when that key occurs at or after
  // `from`, else where the value of `fallback` begins, else kNone. One pass:
  // the first fallback is noted on the way while the primary key, which wins
  // wherever it is, is looked for up to the end of the text.
  template <std::size_t P, std::size_t F>
  std::size_t FindValueOfEither(std::size_t from, const char (&primary)[P],
                                const char (&fallback)[F]) const {
    constexpr std::size_t kPrimary = P - 1;
    constexpr std::size_t kFallback = F - 1;
    static_assert(kPrimary >= 2 && kFallback >= 2);
    constexpr std::size_t kShorter = kPrimary < kFallback ? kPrimary : kFallback;
    std::size_t fallbackValue = kNone;
    for (std::size_t pair =
             NextPair(from + kShorter - 2, primary[kPrimary - 2], fallback[kFallback - 2]);
         pair != kNone; pair = NextPair(pair + 1, primary[kPrimary - 2], fallback[kFallback - 2])) {
      if (Holds(from, pair, primary, kPrimary))
        return pair + 2;
      if (fallbackValue == kNone && Holds(from, pair, fallback, kFallback)) {
        fallbackValue = pair + 2;
      }
    }
    return fallbackValue;
  }

  // Where the first blank at or after `from` is, or kNone.
  std::size_t FindBlank(std::size_t from) const {
    for (std::size_t i = from; i < length_; ++i) {
      if (text_[i] == ' ')
        return i;
    }
    return kNone;
  }

 private:
  // Whether `key` of `length` bytes ends with the pair at `pair` and begins
  // at or after `from`.
  bool Holds(std::size_t from, std::size_t pair, const char* key, std::size_t length) const {
    return pair + 2 >= from + length && std::memcmp(text_ + pair + 2 - length, key, length) == 0;
  }

  // The first position i >= `from` whose byte is `a` or `b` and whose next
  // byte is '=', or kNone.
  std::size_t NextPair(std::size_t from, char a, char b) const {
    // A pair needs its '=' inside the text.
    if (from + 1 >= length_)
      return kNone;
#if defined(SYSLOG_KEY_SCAN_SSE2)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const __m128i equals = _mm_set1_epi8('=');
    // Positions i to i + 15 need bytes up to i + 16, the last of which may
    // be the terminating zero.
    std::size_t i = from;
    for (; i + 16 <= length_; i += 16) {
      if (const unsigned bits = PairBits(i, wantA, wantB, equals); bits != 0) {
        return i + static_cast<std::size_t>(std::countr_zero(bits));
      }
    }
    // The last positions: the window that ends at the terminating zero,
    // less the positions already looked at.
    if (length_ >= 16) {
      const std::size_t window = length_ - 16;
      const unsigned seen = (1u << (i - window)) - 1u;
      const unsigned bits = PairBits(window, wantA, wantB, equals) & ~seen;
      return bits != 0 ? window + static_cast<std::size_t>(std::countr_zero(bits)) : kNone;
    }
    for (; i + 1 < length_; ++i) {
      if ((text_[i] == a || text_[i] == b) && text_[i + 1] == '=')
        return i;
    }
    return kNone;
#else
    for (std::size_t i = from; i + 1 < length_; ++i) {
      if ((text_[i] == a || text_[i] == b) && text_[i + 1] == '=')
        return i;
    }
    return kNone;
#endif
  }

#if defined(SYSLOG_KEY_SCAN_SSE2)
  // Bit k set when position i + k holds a pair.
  unsigned PairBits(std::size_t i, __m128i wantA, __m128i wantB, __m128i equals) const {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i + 1));
    const __m128i letter = _mm_or_si128(_mm_cmpeq_epi8(here, wantA), _mm_cmpeq_epi8(here, wantB));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(letter, _mm_cmpeq_epi8(next, equals))));
  }
#endif

  const char* text_;
  std::size_t length_;
};

}  // namespace intake
