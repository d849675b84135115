// The host name a syslog datagram's header carries: in the classic format
// "<134>Dec 15 15:00:25 fw01 FW: ..." the word after the time stamp, in
// the newer one "<134>1 2026-12-15T15:00:25Z fw01 ..." the word after the
// version and the time stamp. Read only now and then (see the receiver),
// never for every datagram.
#pragma once

#include <string_view>

namespace intake {

// The longest host name taken; a longer word is no host name.
inline constexpr std::size_t kLongestHostName = 64;

// The header's host name, or empty text when the datagram has no header of
// either format, or its host name is "-" (none), longer than
// kLongestHostName or holds anything but letters, digits, '.', '-' and '_'.
// The view points into `datagram`.
std::string_view SyslogHostName(std::string_view datagram);

}  // namespace intake
