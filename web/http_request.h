// The head of an HTTP/1.x request as the web view reads it: the request
// line, the few headers it looks at, and the query of the target. The
// reader is bounded: a head longer than kMaxHeadBytes, or with more than
// kMaxHeaderCount headers, is refused before anything else is read, and a
// request with a body is refused too (every endpoint takes GET alone).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

inline constexpr std::size_t kMaxHeadBytes = 8192;
inline constexpr std::size_t kMaxHeaderCount = 64;
inline constexpr std::size_t kMaxQueryValues = 32;

enum class HeadStatus {
  kIncomplete,  // no end of the head yet, and still within the bound
  kComplete,    // read; the request is filled in
  kMalformed,   // not a request line and headers as HTTP/1.x writes them (400)
  kTooLarge,    // longer than kMaxHeadBytes or too many headers (431)
  kHasBody,     // announces a body (Content-Length above 0 or Transfer-Encoding) (413)
};

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST", ...
  std::string path;    // the target up to '?', as sent (no decoding)
  // The query's name=value pairs, percent-decoded, '+' read as a blank.
  std::vector<std::pair<std::string, std::string>> query;
  std::string authorization;  // the Authorization header's value, or empty

  // The value of the first pair named `name`, or nullptr. May return null.
  const std::string* QueryValue(std::string_view name) const;
};

// Reads the head at the start of `bytes` (what the connection has received
// so far). Only with kComplete is `request` filled in; `headBytes` then
// says how far the head went.
HeadStatus ParseRequestHead(std::string_view bytes, HttpRequest& request, std::size_t* headBytes);

// Splits a query ("a=1&b=%20x") into decoded pairs; false for a bad
// percent escape or more than kMaxQueryValues pairs.
bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& pairs);

// The reason phrase of the status codes the web view answers with.
const char* ReasonPhrase(int status);

}  // namespace web
