#include "stats/status_line.h"

#include <cstdio>

namespace stats {
namespace {

// The widest the two fractional fields may be; a figure that does not fit
// (only wrapped counters can give one) is shown as kUnfitText instead of
// being cut into a number it is not.
constexpr std::size_t kLostShareWidth = 9;
constexpr std::size_t kQueuePeakWidth = 15;
constexpr const char* kUnfitText = " / ?";

struct Values {
  std::int32_t days, hours, minutes, seconds;
  std::int32_t sessionCount, openSessionTotal, lostCount, unknownCount, queueFill;
};

enum class PieceKind { kText, kNumber, kLostShare, kQueuePeak };

struct Piece {
  PieceKind kind;
  const char* text;              // kText only
  std::int32_t Values::*number;  // kNumber only
};

// The line, piece by piece.
constexpr Piece kPieces[] = {
    {PieceKind::kText, "  Work time: ", nullptr},
    {PieceKind::kNumber, nullptr, &Values::days},
    {PieceKind::kText, "-", nullptr},
    {PieceKind::kNumber, nullptr, &Values::hours},
    {PieceKind::kText, ":", nullptr},
    {PieceKind::kNumber, nullptr, &Values::minutes},
    {PieceKind::kText, ":", nullptr},
    {PieceKind::kNumber, nullptr, &Values::seconds},
    {PieceKind::kText, " Sessions: ", nullptr},
    {PieceKind::kNumber, nullptr, &Values::sessionCount},
    {PieceKind::kText, "  Open: ", nullptr},
    {PieceKind::kNumber, nullptr, &Values::openSessionTotal},
    {PieceKind::kText, "  Lost: ", nullptr},
    {PieceKind::kNumber, nullptr, &Values::lostCount},
    {PieceKind::kLostShare, nullptr, nullptr},
    {PieceKind::kText, "%  Unknown: ", nullptr},
    {PieceKind::kNumber, nullptr, &Values::unknownCount},
    {PieceKind::kText, "  Queue: ", nullptr},
    {PieceKind::kNumber, nullptr, &Values::queueFill},
    {PieceKind::kQueuePeak, nullptr, nullptr},
    {PieceKind::kText, "%", nullptr},
};

// The endings, in this order, each shown only while its count is above zero.
struct Ending {
  const char* text;
  std::uint64_t StatusFigures::*count;
};
constexpr Ending kEndings[] = {
    {" Dropped: ", &StatusFigures::droppedCount},
    {" Evicted: ", &StatusFigures::evictedCount},
    {" Refused: ", &StatusFigures::refusedCount},
    {" Log errors: ", &StatusFigures::logErrorCount},
    {" Memory errors: ", &StatusFigures::memoryErrorCount},
};

// Formats " / <value>" with `format` into a field of at most `width`
// characters.
template <std::size_t kSize>
void FormatFraction(char (&field)[kSize], const char* format, double value) {
  static_assert(kSize > 4);
  const int length = std::snprintf(field, kSize, format, value);
  if (length < 0 || static_cast<std::size_t>(length) >= kSize) {
    std::snprintf(field, kSize, "%s", kUnfitText);
  }
}

// Appends `text` to the line, cut at the end of the buffer.
void Append(char (&buffer)[kStatusLineCapacity], std::size_t& length, const char* text) {
  while (*text != '\0' && length + 1 < kStatusLineCapacity) buffer[length++] = *text++;
  buffer[length] = '\0';
}

}  // namespace

std::size_t ComposeStatusLine(const StatusFigures& figures, char (&buffer)[kStatusLineCapacity]) {
  // Signed 64-bit divisions truncated toward zero, each result taken as a
  // 32-bit number; minutes and seconds of a negative time come out negative.
  const std::int64_t t = figures.elapsedSeconds;
  Values values;
  values.days = static_cast<std::int32_t>(t / 86400);
  values.hours = static_cast<std::int32_t>(t / 3600 - (t / 86400) * 24);
  values.minutes = static_cast<std::int32_t>(t / 60 - (t / 3600) * 60);
  values.seconds = static_cast<std::int32_t>(t - (t / 60) * 60);
  values.sessionCount = figures.sessionCount;
  values.openSessionTotal = figures.openSessionTotal;
  values.lostCount = figures.lostCount;
  values.unknownCount = figures.unknownCount;
  values.queueFill = figures.queueFill;

  std::size_t length = 0;
  buffer[0] = '\0';
  for (const Piece& piece : kPieces) {
    // Room for "-2147483648" and the NUL.
    char field[kQueuePeakWidth + 1] = "";
    switch (piece.kind) {
      case PieceKind::kText:
        Append(buffer, length, piece.text);
        continue;
      case PieceKind::kNumber:
        std::snprintf(field, sizeof field, "%d", values.*piece.number);
        break;
      case PieceKind::kLostShare:
        // Multiplied first, then divided; no share at all before the first
        // session.
        if (figures.sessionCount != 0) {
          char share[kLostShareWidth + 1];
          FormatFraction(share, " / %.2f",
                         static_cast<double>(figures.lostCount) * 100.0 / figures.sessionCount);
          std::snprintf(field, sizeof field, "%s", share);
        }
        break;
      case PieceKind::kQueuePeak:
        // Divided first, then multiplied. The queue always has slots; a
        // capacity of 0 would have no meaningful share.
        if (figures.queueCapacity > 0) {
          FormatFraction(field, " / %.1f",
                         static_cast<double>(figures.queueMaxFill) / figures.queueCapacity * 100.0);
        } else {
          std::snprintf(field, sizeof field, "%s", kUnfitText);
        }
        break;
    }
    Append(buffer, length, field);
  }
  for (const Ending& ending : kEndings) {
    const std::uint64_t count = figures.*ending.count;
    if (count == 0)
      continue;
    char field[24];
    std::snprintf(field, sizeof field, "%llu", static_cast<unsigned long long>(count));
    Append(buffer, length, ending.text);
    Append(buffer, length, field);
  }
  if (figures.loadingPercent >= 0) {
    char field[24];
    std::snprintf(field, sizeof field, " Loading: %d%%", figures.loadingPercent);
    Append(buffer, length, field);
  }
  return length;
}

std::string FormatStatusLine(const StatusFigures& figures) {
  char buffer[kStatusLineCapacity];
  const std::size_t length = ComposeStatusLine(figures, buffer);
  return std::string(buffer, length);
}

}  // namespace stats
