// Feeds arbitrary datagrams to the connection parser the way the receiver
// does: cut to 2,000 bytes and terminated by a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "intake/conn_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static char buffer[2001];
  if (size > 2000)
    size = 2000;
  std::memcpy(buffer, data, size);
  buffer[size] = '\0';
  intake::ConnEvent slot;
  std::memset(&slot, 0, sizeof slot);
  const intake::ParseOutcome outcome = intake::ParseConnEvent(buffer, slot);
  // Whatever comes in, a published name is terminated within its field.
  if (outcome != intake::ParseOutcome::kUnrecognised &&
      std::memchr(slot.interfaceName, '\0', sizeof slot.interfaceName) == nullptr) {
    __builtin_trap();
  }
  return 0;
}
