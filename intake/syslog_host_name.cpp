#include "intake/syslog_host_name.h"

namespace intake {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '-' ||
         c == '_';
}

// Takes the word up to the next space off the front of `text`, and the
// space after it.
std::string_view TakeWord(std::string_view& text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  return word;
}

std::string_view CheckedHostName(std::string_view word) {
  if (word.empty() || word == "-" || word.size() > kLongestHostName)
    return {};
  for (const char c : word) {
    if (!IsHostCharacter(c))
      return {};
  }
  return word;
}

}  // namespace

std::string_view SyslogHostName(std::string_view datagram) {
  // "<PRI>": one to three digits in angle brackets.
  if (datagram.size() < 3 || datagram[0] != '<')
    return {};
  std::size_t at = 1;
  while (at < datagram.size() && at <= 4 && IsDigit(datagram[at])) ++at;
  if (at == 1 || at >= datagram.size() || datagram[at] != '>')
    return {};
  std::string_view rest = datagram.substr(at + 1);

  // The newer format: a version digit and a space, then an ISO time stamp.
  if (rest.size() >= 2 && IsDigit(rest[0]) && rest[1] == ' ') {
    rest.remove_prefix(2);
    TakeWord(rest);  // the time stamp, or "-"
    return CheckedHostName(TakeWord(rest));
  }
  // The classic format: "Mmm dd hh:mm:ss " (the day padded with a space
  // below 10), 16 characters, then the host name.
  constexpr std::size_t kStampLength = 16;
  if (rest.size() <= kStampLength || rest[3] != ' ' || rest[6] != ' ' || rest[9] != ':' ||
      rest[12] != ':' || rest[15] != ' ') {
    return {};
  }
  rest.remove_prefix(kStampLength);
  return CheckedHostName(TakeWord(rest));
}

}  // namespace intake
