/*
 * Turns the raw bytes of a connection into a method, a path, decoded query pairs and the
 * authorization value. ParseRequestHead first looks for the end of the head, then gives the first
 * line to ParseRequestLine, which passes the part after '?' to ParseQuery, and then walks the
 * header lines. The pieces are views into the caller's buffer until they are copied into the
 * request's strings. Everything gathers in a local request that is moved out at the very end, so a
 * refused head leaves the caller's request as it was.
 */
#include "web/http_request.h"

#include <algorithm>
#include <cctype>

namespace web {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The characters of a method or a header name (RFC 9110's "token").
bool IsTokenChar(char c) {
  // The cast matters where char is signed: std::isalnum is undefined for negative values other
  // than EOF.
  if (std::isalnum(static_cast<unsigned char>(c)))
    return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  // all_of is true for an empty range, so emptiness is tested apart.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Visible ASCII only: a target never holds blanks or control characters.
bool IsTargetText(std::string_view text) {
  // Bytes from 0x80 up fail on either kind of char: as negative numbers they are below the blank,
  // as unsigned ones they are above 0x7F.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". On failure `out` holds what was
// decoded up to the bad escape.
bool Decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must exist: "%4" has size 2 and is refused at i = 0, while "%41" has size 3
      // and passes.
      if (i + 2 >= text.size())
        return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0)
        return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

// Reads the request line "METHOD SP TARGET SP HTTP/1.x".
bool ParseRequestLine(std::string_view line, HttpRequest& request) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos)
    return false;
  // The line is cut at its first two blanks. A doubled blank gives an empty target, and a third
  // blank ends up in the version, whose length is then wrong; both are refused below.
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos)
    return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  // The length is tested before version[7] is read.
  if (!IsToken(method) || version.size() != 8 || version.substr(0, 7) != "HTTP/1." ||
      (version[7] != '0' && version[7] != '1'))
    return false;
  if (target.empty() || target.front() != '/' || !IsTargetText(target))
    return false;
  request.method.assign(method);
  // For "/api/table?view=ports" the mark is 10, so the path is "/api/table" and the query
  // "view=ports". Without a '?' substr takes the whole target.
  const std::size_t mark = target.find('?');
  request.path.assign(target.substr(0, mark));
  request.query.clear();
  if (mark != std::string_view::npos && !ParseQuery(target.substr(mark + 1), request.query))
    return false;
  return true;
}

}  // namespace

// Pairs stay in the order sent, so the first of several with one name wins. The pointer refers
// into `query` and is good only while that is left unchanged.
const std::string* HttpRequest::QueryValue(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name)
      return &value;
  }
  return nullptr;
}

bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& pairs) {
  pairs.clear();
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    // After the last part the rest is empty, which ends the loop. Empty parts are skipped and not
    // counted: "a=1&&b" gives two pairs, the second with an empty value.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty())
      continue;
    // Tested before a pair is added, so exactly kMaxQueryValues pairs still pass.
    if (pairs.size() == kMaxQueryValues)
      return false;
    const std::size_t equals = part.find('=');
    std::pair<std::string, std::string> pair;
    if (!Decode(part.substr(0, equals), pair.first))
      return false;
    // Only the first '=' divides, so "a=b=c" has the value "b=c".
    if (equals != std::string_view::npos && !Decode(part.substr(equals + 1), pair.second))
      return false;
    pairs.push_back(std::move(pair));
  }
  return true;
}

HeadStatus ParseRequestHead(std::string_view bytes, HttpRequest& request, std::size_t* headBytes) {
  // The search covers the first kMaxHeadBytes bytes, closing empty line included; a head of
  // exactly that length is still accepted.
  const std::size_t end = bytes.substr(0, kMaxHeadBytes).find(kHeadEnd);
  if (end == std::string_view::npos)
    return bytes.size() >= kMaxHeadBytes ? HeadStatus::kTooLarge : HeadStatus::kIncomplete;
  // The line end of the last line is kept, so that every line in the loop below has one to find.
  // "GET / HTTP/1.1" with its empty line has end = 14: the view is 16 bytes, and *headBytes
  // becomes 18.
  std::string_view head = bytes.substr(0, end + kLineEnd.size());
  if (headBytes != nullptr)
    *headBytes = end + kHeadEnd.size();

  HttpRequest parsed;
  const std::size_t lineEnd = head.find(kLineEnd);
  if (!ParseRequestLine(head.substr(0, lineEnd), parsed))
    return HeadStatus::kMalformed;
  head.remove_prefix(lineEnd + kLineEnd.size());

  std::size_t headerCount = 0;
  bool hasBody = false;
  while (!head.empty()) {
    const std::size_t next = head.find(kLineEnd);
    const std::string_view line = head.substr(0, next);
    head.remove_prefix(next + kLineEnd.size());
    if (++headerCount > kMaxHeaderCount)
      return HeadStatus::kTooLarge;
    const std::size_t colon = line.find(':');
    // No name, a blank before the colon, or a folded line (which starts
    // with a blank) are all refused, as RFC 9112 asks.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
      return HeadStatus::kMalformed;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    // A stray CR or LF inside a value is refused here. Tabs and bytes from 0x80 up pass.
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return (c >= 0 && c < ' ' && c != '\t') || c == 0x7F; }))
      return HeadStatus::kMalformed;
    if (EqualsIgnoringCase(name, "Authorization")) {
      parsed.authorization.assign(value);
    } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
      hasBody = true;
    } else if (EqualsIgnoringCase(name, "Content-Length")) {
      if (value.empty() ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return HeadStatus::kMalformed;
      // Looking for a digit other than 0 avoids converting the number, so a very long one cannot
      // overflow.
      if (value.find_first_not_of('0') != std::string_view::npos)
        hasBody = true;
    }
  }
  // Decided only after the last header, so a malformed line further down is reported before the
  // body is.
  if (hasBody)
    return HeadStatus::kHasBody;
  request = std::move(parsed);
  return HeadStatus::kComplete;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

}  // namespace web
