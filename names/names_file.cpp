/*
 * Turns the text of the names file into clients, groups and problems, and words the notice about
 * the problems. ParseNamesFile() cuts the text into numbered lines, ReadLine() judges one line by
 * itself, and the caller's loop then catches repeats, which need knowledge of earlier lines. A bad
 * line is recorded and passed over, so it doesn't stop the reading.
 */
#include "names/names_file.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "intake/ipv4_text.h"

namespace names {
namespace {

// How many bad lines one notice names; a file with more is most likely not
// a names file at all, and the count says so.
constexpr std::size_t kProblemsNamed = 5;

// Counting '\r' as blank lets files with CRLF line ends read the same: the '\r' left before each
// '\n' is trimmed away.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The bits of a /prefix range past its prefix.
std::uint32_t HostMask(std::uint8_t prefix) {
  // For /16 this is 0x0000FFFF. Prefix 32 needs its own case, as shifting a 32-bit value by 32 is
  // undefined.
  return prefix == 0 ? 0xFFFFFFFFu : (prefix >= 32 ? 0u : 0xFFFFFFFFu >> prefix);
}

// What one line says: nothing, a client's name, a group, or a problem.
struct LineReading {
  enum Kind { kNothing, kClient, kGroup, kProblem } kind = kNothing;
  std::uint32_t address = 0;
  std::uint8_t prefix = 32;
  // A view into the text being parsed, so it must be copied before that text goes;
  // ParseNamesFile() does so when it stores the entry.
  std::string_view name;
  std::string reason;
};

LineReading ReadLine(std::string_view line) {
  LineReading reading;
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
    line = line.substr(0, hash);
  line = Trimmed(line);
  if (line.empty())
    return reading;
  // From here on the line counts as a problem until it has passed every check, so an early return
  // has to set just the reason.
  reading.kind = LineReading::kProblem;
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view where = line.substr(0, end);
  reading.name = Trimmed(line.substr(end));

  std::string_view addressText = where;
  bool range = false;
  if (const std::size_t slash = where.find('/'); slash != std::string_view::npos) {
    range = true;
    addressText = where.substr(0, slash);
    const std::string_view prefixText = where.substr(slash + 1);
    unsigned prefix = 0;
    const auto [rest, error] =
        std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefix);
    // from_chars stops at the first character that is no digit, so "16x" is caught by comparing
    // rest with the end. A number too large for unsigned sets error, and 33 fails the range check.
    if (prefixText.empty() || error != std::errc() ||
        rest != prefixText.data() + prefixText.size() || prefix > 32) {
      reading.reason = Quoted(prefixText) + " is no prefix length (0 to 32)";
      return reading;
    }
    reading.prefix = static_cast<std::uint8_t>(prefix);
  }
  if (!intake::ParseStrictIPv4(addressText, reading.address)) {
    reading.reason = Quoted(addressText) + " is no IPv4 address";
    return reading;
  }
  if (range && (reading.address & HostMask(reading.prefix)) != 0) {
    reading.reason = Quoted(where) + " has address bits set past the prefix (the range starts at " +
                     intake::PlainIPv4Text(reading.address & ~HostMask(reading.prefix)) + ")";
    return reading;
  }
  if (reading.name.empty()) {
    reading.reason = "no name after " + Quoted(where);
    return reading;
  }
  // The limit counts bytes, not letters, so a UTF-8 name with accents reaches it sooner; exactly
  // 200 bytes still pass.
  if (reading.name.size() > kLongestName) {
    reading.reason = "the name is longer than " + std::to_string(kLongestName) + " bytes";
    return reading;
  }
  reading.kind = range ? LineReading::kGroup : LineReading::kClient;
  return reading;
}

}  // namespace

NamesFileContents ParseNamesFile(std::string_view text) {
  NamesFileContents contents;
  // The line that named each address or range first, to tell repeats. A
  // range's key puts its prefix above the 32 address bits.
  std::unordered_map<std::uint64_t, std::int32_t> firstLine;
  std::int32_t number = 0;
  // A newline at the very end opens no further line: "a\nb\n" counts two. Empty text passes
  // through once as a blank line and yields nothing.
  while (!text.empty() || number == 0) {
    ++number;
    const std::size_t lineEnd = text.find('\n');
    const std::string_view line = text.substr(0, lineEnd);
    // The last line may lack a newline. Without this case npos + 1 would wrap to 0 and the same
    // text would be read again without end.
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
    LineReading reading = ReadLine(line);
    if (reading.kind == LineReading::kNothing)
      continue;
    if (reading.kind == LineReading::kProblem) {
      contents.problems.push_back({number, std::move(reading.reason)});
      continue;
    }
    const bool group = reading.kind == LineReading::kGroup;
    const std::uint64_t key =
        (std::uint64_t{group ? reading.prefix + 1u : 0u} << 32) | reading.address;
    // try_emplace leaves an existing entry alone, so a third mention still points to the first
    // line. Problem lines don't get this far and so don't reserve their address.
    const auto [place, isNew] = firstLine.try_emplace(key, number);
    if (!isNew) {
      contents.problems.push_back({number, std::string(group ? "the range" : "the address") +
                                               " is named on line " +
                                               std::to_string(place->second) + " already"});
      continue;
    }
    if (group) {
      contents.groups.push_back({std::string(reading.name), reading.address, reading.prefix});
    } else {
      contents.clients.push_back({reading.address, std::string(reading.name)});
    }
  }
  return contents;
}

std::string NamesFileNotice(std::string_view path, std::span<const LineProblem> problems) {
  std::string text = "The names file " + std::string(path) + " has ";
  text += problems.size() == 1 ? "a line that cannot be used:"
                               : std::to_string(problems.size()) + " lines that cannot be used:";
  // With 7 problems, five are listed and the text ends in "and 2 more". Entries are written with a
  // closing ';', and the final one is turned into a full stop below.
  const std::size_t named = std::min(problems.size(), kProblemsNamed);
  for (std::size_t i = 0; i < named; ++i)
    text += "\nline " + std::to_string(problems[i].line) + ": " + problems[i].reason + ";";
  if (problems.size() > named)
    text += "\nand " + std::to_string(problems.size() - named) + " more;";
  text.back() = '.';
  return text + "\nThe other lines are used.";
}

}  // namespace names
