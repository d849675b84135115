/*
 * Builds the texts that explain one graph column or one table row in full units. ColumnHoverText
 * and RowHoverText append to a string line by line and leave the figures to RateText and BitsText,
 * which share one rounding routine and differ only in their unit names. For a row, the sum of a
 * ring's rates is turned back into bits and an average, so that the table's short figure can be
 * set against real amounts. No state is kept between calls.
 */
#include "diagram/hover_text.h"

#include <cstdio>
#include <ctime>

#include "diagram/axis_steps.h"
#include "intake/ipv4_text.h"
#include "stats/traffic_history.h"

namespace diagram {

namespace {

constexpr const char* kColourKey =
    "Blue: sent above received, red: received above sent, violet: the part both share";

// Three significant digits of `value` / 1000^k in the largest unit whose
// figure is at least 1. The figure is rounded first, so that 999,999 bit/s
// reads "1.00 Mbit/s" and never "1000 kbit/s".
std::string WithUnit(std::uint64_t value, const char* const* units, int unitCount) {
  // Below 1000 the value is exact and needs no decimals; this also covers 0.
  if (value < 1000)
    return std::to_string(value) + " " + units[0];
  int unit = 0;
  double scaled = static_cast<double>(value);
  // The limit is 999.5 because "%.0f" rounds up to 1000 from about there: 999,499 stays "999
  // kbit/s", while 999,500 moves on and reads "1.00 Mbit/s". In the last unit the loop stops, so
  // there the figure may run past 999.
  while (unit + 1 < unitCount && scaled >= 999.5) {
    scaled /= 1000.0;
    ++unit;
  }
  // The limits lie where rounding would add a fourth digit: 9.996 would print as "10.00" with two
  // decimals, so it gets one and reads "10.0"; in the same way 99.96 reads "100".
  const char* format = scaled < 9.995 ? "%.2f %s" : scaled < 99.95 ? "%.1f %s" : "%.0f %s";
  char text[48];
  std::snprintf(text, sizeof text, format, scaled, units[unit]);
  return text;
}

std::tm LocalTime(std::int64_t time) {
  const auto value = static_cast<std::time_t>(time);
  std::tm parts{};
  // localtime_r writes into this call's own struct, so a conversion on another thread cannot
  // change the parts before they are returned.
  localtime_r(&value, &parts);
  return parts;
}

std::string DateTimeText(const std::tm& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string TimeText(const std::tm& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string AddressText(std::uint32_t address) {
  char text[intake::kIPv4BufferSize];
  intake::FormatIPv4(address, text);
  // The table's fixed-width form pads with blanks; the read-out does not.
  std::string compact;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != ' ')
      compact += *c;
  }
  return compact;
}

// The span of one ring of the scale, as a person says it.
const char* RingSpanText(std::int32_t scaleIndex) {
  static constexpr const char* kSpans[] = {"30 min", "5 h", "50 h", "500 h (about 21 days)"};
  // An index outside the table takes the first span instead of reading past the array.
  return kSpans[scaleIndex >= 0 && scaleIndex < 4 ? scaleIndex : 0];
}

std::string TrafficLine(const char* name, std::int64_t sum, std::int32_t scaleIndex) {
  // A negative sum counts as 0; cast as it is, it would become a huge unsigned figure.
  const auto ringSum = static_cast<std::uint64_t>(sum < 0 ? 0 : sum);
  const std::int32_t seconds = stats::SecondsPerBucket(scaleIndex);
  std::string figure = "0";
  if (ringSum != 0) {
    std::uint64_t step = 0;
    figure = UnitLabel(RoundUpToStep(static_cast<std::int64_t>(ringSum), 1000, step));
  }
  // Each bucket holds an average rate over its seconds, so the ring's bits
  // are the sum times the bucket's seconds, and its average rate the sum
  // over the 1800 buckets.
  return std::string(name) + ": " + figure +
         " in the table = " + BitsText(ringSum * static_cast<std::uint64_t>(seconds)) +
         " in the last " + RingSpanText(scaleIndex) + ", " +
         RateText(ringSum / static_cast<std::uint64_t>(stats::kBucketsPerRing)) + " on average";
}

}  // namespace

std::string RateText(std::uint64_t bitsPerSecond) {
  static constexpr const char* kUnits[] = {"bit/s", "kbit/s", "Mbit/s", "Gbit/s"};
  return WithUnit(bitsPerSecond, kUnits, 4);
}

std::string BitsText(std::uint64_t bits) {
  static constexpr const char* kUnits[] = {"bit", "kbit", "Mbit", "Gbit", "Tbit"};
  return WithUnit(bits, kUnits, 5);
}

std::string ColumnHoverText(const ColumnHover& column) {
  const std::int32_t seconds = column.bucketSeconds > 0 ? column.bucketSeconds : 1;
  const std::tm begin = LocalTime(column.bucketStart);
  // The end is the first second after the bucket, which is also where the next column begins.
  const std::tm end = LocalTime(column.bucketStart + seconds);
  std::string text = column.selection.empty() ? std::string() : column.selection + "\n";
  text += DateTimeText(begin) + " - ";
  // The end gets its own date only when it falls on another local day: a 1000 s bucket from
  // 23:50:00 ends at 00:06:40 the next day, which would look like a step back in time without the
  // date.
  const bool sameDay =
      begin.tm_mday == end.tm_mday && begin.tm_mon == end.tm_mon && begin.tm_year == end.tm_year;
  text += sameDay ? TimeText(end) : DateTimeText(end);
  text += " (" + std::to_string(seconds) + " s)\n";
  if (column.beforeStart) {
    text += "Before the program started: no traffic recorded\n";
  } else {
    // A bucket of one second holds that second's own rate, so only longer buckets are called
    // averages.
    const char* average = seconds > 1 ? " on average" : "";
    text += "Sent: " + RateText(column.sent) + average + "\n";
    text += "Received: " + RateText(column.received) + average + "\n";
  }
  text += kColourKey;
  return text;
}

std::string RowHoverText(const RowHover& row) {
  std::string text = "Client " + AddressText(row.clientAddress);
  if (!row.name.empty())
    text += " " + row.name;
  text += "\n";
  if (!row.group.empty())
    text += "Group " + row.group + "\n";
  for (std::size_t i = 0; i < row.firewallsAndInterfaces.size(); ++i) {
    const auto& [firewall, interfaceName] = row.firewallsAndInterfaces[i];
    text += "Firewall " + AddressText(firewall);
    // The names run parallel to the pairs but may be absent or fewer, so the index is checked
    // before the name is read.
    if (i < row.firewallNames.size() && !row.firewallNames[i].empty())
      text += " " + row.firewallNames[i];
    text += ", interface " + (interfaceName.empty() ? std::string("(none)") : interfaceName) + "\n";
  }
  text += "Sessions: " + std::to_string(row.openSessions) + " open, " +
          std::to_string(row.peakSessions) + " at the peak\n";
  text += TrafficLine("Sent", row.sentSum, row.scaleIndex) + "\n";
  text += TrafficLine("Received", row.receivedSum, row.scaleIndex) + "\n";
  const std::int32_t seconds = stats::SecondsPerBucket(row.scaleIndex);
  if (seconds == 1) {
    text += "At 1:1 the table's figures are the bits of the last 30 min";
  } else {
    // The table shows the plain sum of rates, which is the ring's bits divided by the seconds per
    // bucket; at one second per bucket the two are equal, hence the simpler sentence above.
    text += "At 1:" + std::to_string(seconds) + " the table's figures are the bits of the last " +
            RingSpanText(row.scaleIndex) + " divided by " + std::to_string(seconds);
  }
  return text;
}

}  // namespace diagram
