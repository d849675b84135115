// Key search for the connection parser: one forward pass over a text that
// ends at its first zero byte, inside a buffer of known size.
//
// Every key the parser looks for ends in '=' and holds no other '='. The
// scan therefore looks only at pairs of bytes, the key's last letter
// followed by '=', and, where one key is wanted, at the key's first byte
// as well: a firewall message has one '=' per field, and among those few
// end in the letter wanted, so nearly every place found is the key.
// Sixteen positions are compared at a time where SSE2 is there, 32 in the
// wide build (AVX2).
//
// The receiver knows the datagram's size, but a datagram may hold a zero
// byte before its end, where the text ends. Rather than measure the text
// first, the scan stops at a zero byte as it stops at a pair (for a lone
// key: at a zero where a key could begin, as a key that began before the
// zero would hold it): one more comparison per sixteen bytes, and the text
// is read once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "intake/conn_parser_build.h"

#if defined(__SSE2__) && !defined(SYSLOG_PORTABLE_KEY_SCAN)
#include <emmintrin.h>
#define SYSLOG_KEY_SCAN_SSE2 1
// The wide build compares 32 bytes at a time.
#if defined(__AVX2__)
#include <immintrin.h>
#define SYSLOG_KEY_SCAN_AVX2 1
#endif
#endif

namespace intake {
namespace SYSLOG_PARSER_BUILD {

class KeyScan {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // `buffer` holds `size` bytes and a zero byte after them, which the scan
  // may read but never looks past. The text is the bytes before the first
  // zero; nothing from that zero on is found.
  KeyScan(const char* buffer, std::size_t size) : text_(buffer), size_(size) {}

  // Where the first occurrence of `key` begins that begins at or after
  // `from`, or kNone: what strstr(text + from, key) finds. A lone key has
  // room for a finer filter than the pair: its first byte too, so that
  // other keys ending in the same letter (a "port=" on the way to
  // "sent=") are passed over without a stop.
  template <std::size_t N>
  std::size_t Find(std::size_t from, const char (&key)[N]) const {
    constexpr std::size_t kLength = N - 1;
    static_assert(kLength >= 3);
    for (std::size_t start = from;; ++start) {
      start = NextStart<kLength>(start, key[0], key[kLength - 2]);
      if (start == kNone || text_[start] == '\0')
        return kNone;
      if (std::memcmp(text_ + start, key, kLength) == 0)
        return start;
    }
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
    std::size_t fallbackValue = kNone;
    const char primaryLast = primary[kPrimary - 2];
    const char fallbackLast = fallback[kFallback - 2];
    for (std::size_t stop = NextStop(from, primaryLast, fallbackLast); text_[stop] != '\0';
         stop = NextStop(stop + 1, primaryLast, fallbackLast)) {
      if (Holds(from, stop, primary, kPrimary))
        return stop + 2;
      if (fallbackValue == kNone && Holds(from, stop, fallback, kFallback)) {
        fallbackValue = stop + 2;
      }
    }
    return fallbackValue;
  }

  // Where the value of `key` begins when the key follows right after a
  // blank at `blank`, else kNone. `key` holds no blank (every key but
  // " conn=" qualifies). When no byte from a search's start up to `blank`
  // is '=' or zero, that is where Find(start, key) would find the key: an
  // occurrence that began earlier could not hold the blank, so it would end
  // in an '=' before it. A value read up to a blank thus gives the next
  // key's place without a search, as the firewall writes one key after the
  // other.
  template <std::size_t N>
  std::size_t ValueAfterBlank(std::size_t blank, const char (&key)[N]) const {
    constexpr std::size_t kLength = N - 1;
    if (blank + 1 + kLength <= size_ && text_[blank] == ' ' &&
        std::memcmp(text_ + blank + 1, key, kLength) == 0) {
      return blank + 1 + kLength;
    }
    return kNone;
  }

  // Where the first blank at or after `from` is, or kNone when the text
  // ends first. `from` lies in the text or on its end.
  std::size_t FindBlank(std::size_t from) const {
    for (std::size_t i = from; text_[i] != '\0'; ++i) {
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

  // The first position i >= `from` that holds a zero byte, or where a key
  // of kLength bytes that begins with `first` and ends with `last` and
  // '=' may begin; kNone when there is neither up to the last place where
  // such a key still fits into the buffer.
  // The zero byte needs looking for only where keys begin: a key that
  // began before it would hold it and fail the caller's comparison.
  template <std::size_t kLength>
  std::size_t NextStart(std::size_t from, char first, char last) const {
    // The last position a key may begin at and still end in the buffer.
    if (size_ + 1 < kLength || from > size_ + 1 - kLength)
      return kNone;
    const std::size_t lastStart = size_ + 1 - kLength;
    std::size_t i = from;
#if defined(SYSLOG_KEY_SCAN_AVX2)
    if (lastStart >= 31) {
      const __m256i wantFirst = _mm256_set1_epi8(first);
      const __m256i wantLast = _mm256_set1_epi8(last);
      const __m256i equals = _mm256_set1_epi8('=');
      return FirstFlagged<32>(i, lastStart, [&](std::size_t at) {
        return StartBits<kLength>(at, wantFirst, wantLast, equals);
      });
    }
#endif
#if defined(SYSLOG_KEY_SCAN_SSE2)
    const __m128i wantFirst = _mm_set1_epi8(first);
    const __m128i wantLast = _mm_set1_epi8(last);
    const __m128i equals = _mm_set1_epi8('=');
    // Positions i to i + 15 need bytes up to i + 15 + kLength - 1.
    if (lastStart >= 15) {
      return FirstFlagged<16>(i, lastStart, [&](std::size_t at) {
        return StartBits<kLength>(at, wantFirst, wantLast, equals);
      });
    }
#endif
    // The portable way, and buffers too short for a window.
    for (; i <= lastStart; ++i) {
      if (text_[i] == '\0' ||
          (text_[i] == first && text_[i + kLength - 2] == last && text_[i + kLength - 1] == '='))
        return i;
    }
    return kNone;
  }

  // The first position i >= `from` that holds a zero byte, or a byte `a`
  // or `b` followed by '='. There is one at the latest at `size_`, the
  // buffer's terminating zero; `from` is at most that.
  std::size_t NextStop(std::size_t from, char a, char b) const {
    std::size_t i = from;
#if defined(SYSLOG_KEY_SCAN_AVX2)
    if (size_ >= 32) {
      const __m256i wantA = _mm256_set1_epi8(a);
      const __m256i wantB = _mm256_set1_epi8(b);
      const __m256i equals = _mm256_set1_epi8('=');
      const std::size_t stop = FirstFlagged<32>(
          i, size_ - 1, [&](std::size_t at) { return StopBits(at, wantA, wantB, equals); });
      return stop != kNone ? stop : size_;
    }
#endif
#if defined(SYSLOG_KEY_SCAN_SSE2)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const __m128i equals = _mm_set1_epi8('=');
    // Positions i to i + 15 need bytes up to i + 16, the last of which may
    // be the terminating zero.
    if (size_ >= 16) {
      const std::size_t stop = FirstFlagged<16>(
          i, size_ - 1, [&](std::size_t at) { return StopBits(at, wantA, wantB, equals); });
      return stop != kNone ? stop : size_;
    }
#endif
    // The portable way, and buffers shorter than sixteen bytes.
    while (text_[i] != '\0' && !((text_[i] == a || text_[i] == b) && text_[i + 1] == '=')) ++i;
    return i;
  }

#if defined(SYSLOG_KEY_SCAN_SSE2)
  // The first position from `i` to `last` whose bit `bits(at)` sets for
  // the kWidth (16 or 32) positions from `at` on, or kNone. `bits` is
  // asked only for positions up to last - (kWidth - 1), which must not be
  // below 0.
  template <std::size_t kWidth, typename Bits>
  static std::size_t FirstFlagged(std::size_t i, std::size_t last, Bits bits) {
    for (; i + (kWidth - 1) <= last; i += kWidth) {
      if (const std::uint32_t found = bits(i); found != 0)
        return i + static_cast<std::size_t>(std::countr_zero(found));
    }
    if (i > last)
      return kNone;
    // The window that ends at `last`, less the positions already looked at
    // (fewer than kWidth of them).
    const std::size_t window = last - (kWidth - 1);
    const std::uint32_t seen = static_cast<std::uint32_t>((std::uint64_t{1} << (i - window)) - 1u);
    const std::uint32_t found = bits(window) & ~seen;
    return found != 0 ? window + static_cast<std::size_t>(std::countr_zero(found)) : kNone;
  }

  // Bit k set when position i + k holds a pair or a zero byte.
  unsigned StopBits(std::size_t i, __m128i wantA, __m128i wantB, __m128i equals) const {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i + 1));
    const __m128i letter = _mm_or_si128(_mm_cmpeq_epi8(here, wantA), _mm_cmpeq_epi8(here, wantB));
    const __m128i pair = _mm_and_si128(letter, _mm_cmpeq_epi8(next, equals));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(pair, _mm_cmpeq_epi8(here, _mm_setzero_si128()))));
  }

  // Bit k set when a key of kLength bytes with those ends may begin at
  // i + k, or position i + k holds a zero byte.
  template <std::size_t kLength>
  unsigned StartBits(std::size_t i, __m128i wantFirst, __m128i wantLast, __m128i equals) const {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i));
    const __m128i lastLetter =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i + kLength - 2));
    const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + i + kLength - 1));
    const __m128i ends =
        _mm_and_si128(_mm_cmpeq_epi8(lastLetter, wantLast), _mm_cmpeq_epi8(end, equals));
    const __m128i starts = _mm_and_si128(_mm_cmpeq_epi8(here, wantFirst), ends);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(starts, _mm_cmpeq_epi8(here, _mm_setzero_si128()))));
  }
#endif

#if defined(SYSLOG_KEY_SCAN_AVX2)
  // The same two for the 32 positions from i on.
  std::uint32_t StopBits(std::size_t i, __m256i wantA, __m256i wantB, __m256i equals) const {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text_ + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text_ + i + 1));
    const __m256i letter =
        _mm256_or_si256(_mm256_cmpeq_epi8(here, wantA), _mm256_cmpeq_epi8(here, wantB));
    const __m256i pair = _mm256_and_si256(letter, _mm256_cmpeq_epi8(next, equals));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(pair, _mm256_cmpeq_epi8(here, _mm256_setzero_si256()))));
  }

  template <std::size_t kLength>
  std::uint32_t StartBits(std::size_t i, __m256i wantFirst, __m256i wantLast,
                          __m256i equals) const {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text_ + i));
    const __m256i lastLetter =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text_ + i + kLength - 2));
    const __m256i end =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text_ + i + kLength - 1));
    const __m256i ends =
        _mm256_and_si256(_mm256_cmpeq_epi8(lastLetter, wantLast), _mm256_cmpeq_epi8(end, equals));
    const __m256i starts = _mm256_and_si256(_mm256_cmpeq_epi8(here, wantFirst), ends);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(starts, _mm256_cmpeq_epi8(here, _mm256_setzero_si256()))));
  }
#endif

  const char* text_;
  std::size_t size_;
};

}  // namespace SYSLOG_PARSER_BUILD
using namespace SYSLOG_PARSER_BUILD;
}  // namespace intake
