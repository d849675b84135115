// A reader of RFC 4180 records, written from the RFC alone, for tests that
// read back what the CSV writer wrote.
#pragma once

#include <string>
#include <vector>

namespace web_testing {

// Walks the text once, with `quoted` telling whether commas and line ends are data. A field is
// stored only when a comma or CRLF follows it.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  bool fieldStarted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Must come before the closing-quote test: inside quotes "" stands for one quote, so "a""b"
      // reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && !fieldStarted) {
      quoted = true;
      // From here on a further quote in this field is plain text.
      fieldStarted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(field);
      field.clear();
      fieldStarted = false;
      records.emplace_back();
      ++i;
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  // The final CRLF opened a record that got no fields; empty text likewise gives no records.
  if (records.back().empty())
    records.pop_back();
  return records;
}

}  // namespace web_testing
