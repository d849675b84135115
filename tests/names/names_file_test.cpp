/*
 * Checks the parser of the names file and the notice built from its problems. A line gives either
 * an exact address with a name, which goes to `clients`, or a range, which goes to `groups`. A
 * line that cannot be used adds a problem with its line number and reason, and the lines after it
 * are still read. NamesFileNotice turns such problems into the text for the user.
 */
#include "names/names_file.h"

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"

namespace {

using names::LineProblem;
using names::ParseNamesFile;

std::uint32_t Ip(const char* text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(intake::ParseStrictIPv4(text, address)) << text;
  return address;
}

// One line that must parse without a problem, with the entry it must give. `prefix` also decides
// in which of the two lists that entry is expected.
struct GoodLine {
  const char* label;
  const char* line;
  const char* address;
  int prefix;  // -1: an exact address
  const char* name;
};

TEST(NamesFileTest, GoodLinesAreRead) {
  // Blanks around the address and at the end of the name are dropped, but those inside the name
  // stay as written. A "#" after the name starts a comment, and a carriage return at the end does
  // not become part of the name.
  const GoodLine rows[] = {
      {"exact", "10.1.4.23 Accounting printer", "10.1.4.23", -1, "Accounting printer"},
      {"range", "10.1.0.0/16 Office", "10.1.0.0", 16, "Office"},
      {"tabs_and_blanks", "\t 10.1.4.23 \t Printer  \t", "10.1.4.23", -1, "Printer"},
      {"inner_blanks_kept", "10.1.4.23 Room  12", "10.1.4.23", -1, "Room  12"},
      {"comment_after", "10.1.4.23 Printer # by the door", "10.1.4.23", -1, "Printer"},
      {"carriage_return", "10.1.4.23 Printer\r", "10.1.4.23", -1, "Printer"},
      {"whole_space", "0.0.0.0/0 Internet", "0.0.0.0", 0, "Internet"},
      {"one_address_range", "10.1.4.23/32 Just one", "10.1.4.23", 32, "Just one"},
      {"utf8_name", "10.1.4.23 Drucker Büro", "10.1.4.23", -1, "Drucker Büro"},
      {"top_range", "255.255.255.0/24 Top", "255.255.255.0", 24, "Top"},
  };
  for (const GoodLine& row : rows) {
    SCOPED_TRACE(row.label);
    const names::NamesFileContents contents = ParseNamesFile(row.line);
    EXPECT_TRUE(contents.problems.empty());
    if (row.prefix < 0) {
      ASSERT_EQ(contents.clients.size(), 1u);
      EXPECT_TRUE(contents.groups.empty());
      EXPECT_EQ(contents.clients[0].address, Ip(row.address));
      EXPECT_EQ(contents.clients[0].name, row.name);
    } else {
      ASSERT_EQ(contents.groups.size(), 1u);
      EXPECT_TRUE(contents.clients.empty());
      EXPECT_EQ(contents.groups[0].network, Ip(row.address));
      EXPECT_EQ(contents.groups[0].prefix, row.prefix);
      EXPECT_EQ(contents.groups[0].name, row.name);
    }
  }
}

// `line` is a std::string, unlike in GoodLine, because the row with the overlong name builds its
// text at run time.
struct BadLine {
  const char* label;
  std::string line;
  const char* reason;
};

TEST(NamesFileTest, BadLinesSayWhy) {
  const BadLine rows[] = {
      {"no_name", "10.1.4.23", "no name after \"10.1.4.23\""},
      {"no_name_but_comment", "10.1.4.23 # printer", "no name after \"10.1.4.23\""},
      {"word_first", "printer 10.1.4.23", "\"printer\" is no IPv4 address"},
      {"short_address", "10.1.4 Printer", "\"10.1.4\" is no IPv4 address"},
      {"part_too_large", "10.1.4.256 Printer", "\"10.1.4.256\" is no IPv4 address"},
      {"leading_zero", "10.1.4.023 Printer", "\"10.1.4.023\" is no IPv4 address"},
      {"ipv6", "2001:db8::1 Printer", "\"2001:db8::1\" is no IPv4 address"},
      {"prefix_too_long", "10.1.0.0/33 Office", "\"33\" is no prefix length (0 to 32)"},
      {"prefix_empty", "10.1.0.0/ Office", "\"\" is no prefix length (0 to 32)"},
      {"prefix_word", "10.1.0.0/x Office", "\"x\" is no prefix length (0 to 32)"},
      {"prefix_signed", "10.1.0.0/+8 Office", "\"+8\" is no prefix length (0 to 32)"},
      {"host_bits", "10.1.4.23/16 Office",
       "\"10.1.4.23/16\" has address bits set past the prefix (the range starts at 10.1.0.0)"},
      {"name_too_long", "10.1.4.23 " + std::string(201, 'x'), "the name is longer than 200 bytes"},
  };
  for (const BadLine& row : rows) {
    SCOPED_TRACE(row.label);
    // A comment and an empty line come first, so the bad line is the third. Were they not counted,
    // the number reported would be 1.
    const std::string text = std::string("# first line\n\n") + row.line + "\n10.9.9.9 Good\n";
    const names::NamesFileContents contents = ParseNamesFile(text);
    // Exactly one problem also shows that the comment, the empty line and the good line raise
    // none.
    ASSERT_EQ(contents.problems.size(), 1u);
    EXPECT_EQ(contents.problems[0].line, 3);
    EXPECT_EQ(contents.problems[0].reason, row.reason);
    // The good line after it is used.
    ASSERT_EQ(contents.clients.size(), 1u);
    EXPECT_EQ(contents.clients[0].name, "Good");
  }
}

TEST(NamesFileTest, RepeatsAreRefusedAndTheFirstWins) {
  const names::NamesFileContents contents = ParseNamesFile(
      "10.1.4.23 First\n"
      "10.1.0.0/16 Office\n"
      "10.1.4.23 Second\n"
      "10.1.0.0/24 Floor\n"
      "10.1.0.0/16 Office again\n");
  ASSERT_EQ(contents.clients.size(), 1u);
  EXPECT_EQ(contents.clients[0].name, "First");
  ASSERT_EQ(contents.groups.size(), 2u);
  ASSERT_EQ(contents.problems.size(), 2u);
  // The problem carries the line of the repeat, 3, and its reason the line that was kept, 1. For
  // the ranges these are 5 and 2.
  EXPECT_EQ(contents.problems[0].line, 3);
  EXPECT_EQ(contents.problems[0].reason, "the address is named on line 1 already");
  EXPECT_EQ(contents.problems[1].line, 5);
  EXPECT_EQ(contents.problems[1].reason, "the range is named on line 2 already");
}

TEST(NamesFileTest, EmptyAndCommentOnlyTextsNameNothing) {
  // Empty text, a lone line break, blanks, tabs and comments are all valid input, so they must not
  // show up as problems either.
  for (const char* text : {"", "\n", "# only a comment", "  \n\t\n# x\n"}) {
    SCOPED_TRACE(text);
    const names::NamesFileContents contents = ParseNamesFile(text);
    EXPECT_TRUE(contents.clients.empty());
    EXPECT_TRUE(contents.groups.empty());
    EXPECT_TRUE(contents.problems.empty());
  }
}

TEST(NamesFileTest, NoticeNamesFileLinesAndReasons) {
  // A single problem has its own wording in the first line of the notice, without a count.
  const std::vector<LineProblem> one = {{4, "no name after \"10.1.4.23\""}};
  EXPECT_EQ(names::NamesFileNotice("/home/a/names.txt", one),
            "The names file /home/a/names.txt has a line that cannot be used:\n"
            "line 4: no name after \"10.1.4.23\".\n"
            "The other lines are used.");
  std::vector<LineProblem> many;
  // With seven problems the notice spells out the first five and only counts the other two, so a
  // file full of bad lines still gives a short text.
  for (int line = 1; line <= 7; ++line) many.push_back({line, "r" + std::to_string(line)});
  EXPECT_EQ(names::NamesFileNotice("n.txt", many),
            "The names file n.txt has 7 lines that cannot be used:\n"
            "line 1: r1;\nline 2: r2;\nline 3: r3;\nline 4: r4;\nline 5: r5;\n"
            "and 2 more.\n"
            "The other lines are used.");
}

}  // namespace
