// The line a message becomes on standard error: the program's name, the
// local time, the kind and the text, on one line whatever the text holds.
#include "platform/message_sink.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

// Local time is UTC while a test runs, so that the stamp is known.
class UtcTime {
 public:
  UtcTime() {
    if (const char* zone = std::getenv("TZ"))
      saved_ = zone;
    had_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcTime() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(MessageLine, NamesTheTimeAndKindAndKeepsTheTextOnOneLine) {
  UtcTime utc;
  constexpr std::int64_t kTime = 1766066709;  // 2025-12-18 14:05:09 UTC
  struct Case {
    const char* name;
    platform::MessageKind kind;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"message", platform::MessageKind::kMessage, "Can`t open UDP socket 514.",
       "Syslog: 2025-12-18 14:05:09 message: Can`t open UDP socket 514.\n"},
      {"notice", platform::MessageKind::kNotice, "Фатальная ошибка выделения памяти.",
       "Syslog: 2025-12-18 14:05:09 notice: Фатальная ошибка выделения памяти.\n"},
      {"network_notice", platform::MessageKind::kNetworkNotice, "<134>fw01 conn_close",
       "Syslog: 2025-12-18 14:05:09 network notice: <134>fw01 conn_close\n"},
      // A text from the network can neither break the line nor forge one.
      {"line_breaks", platform::MessageKind::kNetworkNotice,
       "a\nSyslog: 2025-12-18 14:05:09 message: forged\r\tb\x1b[2J\x7f",
       "Syslog: 2025-12-18 14:05:09 network notice: a Syslog: 2025-12-18 14:05:09 message: "
       "forged  b [2J \n"},
      {"empty", platform::MessageKind::kNotice, "", "Syslog: 2025-12-18 14:05:09 notice: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::MessageLine(c.kind, c.text, kTime), c.line);
  }
}

}  // namespace
