// The names file, "names.txt" in the settings folder: one name per line,
// for one address ("10.1.4.23 Accounting printer") or for a range of them
// ("10.1.0.0/16 Office"). A '#' starts a comment that runs to the line's
// end; blank lines are fine. This reads the text only: where the file lies
// and when it is read again is the caller's business.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_source.h"

namespace names {

// The longest name kept, in bytes: a column shows far less, and a longer
// one is more likely a pasted mistake than a name.
inline constexpr std::size_t kLongestName = 200;

struct NamedAddress {
  std::uint32_t address = 0;  // host byte order
  std::string name;
};

// A line that could not be used, and why, in words for the person.
struct LineProblem {
  std::int32_t line = 0;  // counted from 1
  std::string reason;
};

struct NamesFileContents {
  std::vector<NamedAddress> clients;  // in the order of their lines
  std::vector<Group> groups;          // in the order of their lines
  std::vector<LineProblem> problems;  // in the order of their lines
};

// Reads the whole text. Every good line is taken, whatever bad lines there
// are; a line that names an address or a range a line above it named
// already is a bad line (the first one wins).
NamesFileContents ParseNamesFile(std::string_view text);

// The one notice for a reading with bad lines: the file's path, then each
// bad line's number and reason (the first few; the rest are counted).
std::string NamesFileNotice(std::string_view path, std::span<const LineProblem> problems);

}  // namespace names
