// The pieces of the web view's texts: JSON strings and numbers, CSV fields
// (RFC 4180) and Prometheus label values, appended to a text being built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// (a name from a reverse lookup may hold any) become U+FFFD, so that the
// whole answer stays valid JSON.
void AppendJsonString(std::string& out, std::string_view text);
// The shortest text that reads back as the same double; non-finite values
// (which JSON cannot hold) as 0.
void AppendNumber(std::string& out, double value);
void AppendNumber(std::string& out, std::int64_t value);
void AppendNumber(std::string& out, std::uint64_t value);

// One CSV field: as it is, or, when it holds a comma, a quote, CR or LF,
// enclosed in quotes with every quote doubled (RFC 4180, 2.6 and 2.7).
void AppendCsvField(std::string& out, std::string_view text);
// Ends a CSV record: RFC 4180 separates records with CRLF.
inline void EndCsvRecord(std::string& out) {
  out += "\r\n";
}

// A Prometheus label value, quotes included: backslash, quote and line feed
// escaped (text format 0.0.4).
void AppendLabelValue(std::string& out, std::string_view text);

}  // namespace web
