// The values each numeric setting may take. A value outside its range can
// never work (a port beyond 16 bits, a queue of one slot, a buffer whose
// size in bytes would wrap, sessions that age away at once), so the dialog
// refuses it and a stored one is read as the first-run default.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

struct SettingRange {
  const char* name;  // the setting's name in the store
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t firstRunDefault;

  bool Contains(std::int32_t value) const { return value >= minimum && value <= maximum; }
  // The value itself when it lies in the range, else the first-run default.
  std::int32_t OrDefault(std::int32_t value) const {
    return Contains(value) ? value : firstRunDefault;
  }
  // "<name> must be a number from <minimum> to <maximum>."
  std::string RefusalText() const;
};

inline constexpr SettingRange kPortRange{"Port", 1, 65535, 514};
inline constexpr SettingRange kLifeTimeRange{"Life time", 1, 100000, 73};
// 2,097,151 KiB is the largest buffer whose size in bytes fits 31 bits.
inline constexpr SettingRange kBufferSizeRange{"Buffer size", 1, 2097151, 256};
// One slot never holds an event: a queue needs two at least.
inline constexpr SettingRange kQueueLengthRange{"Queue length", 2, 10000000, 1000};
// 0 sets the limit from the memory the program may use.
inline constexpr SettingRange kClientLimitRange{"Client limit", 0, 100000000, 0};

}  // namespace ui
