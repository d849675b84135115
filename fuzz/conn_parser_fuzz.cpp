// Feeds arbitrary datagrams to the connection parser the way the receiver
// does: cut to 2,000 bytes, terminated by a zero byte, and given with their
// size. The block is exactly that long, so AddressSanitizer sees any read
// past the terminating zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "intake/conn_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2000)
    size = 2000;
  const std::unique_ptr<char[]> buffer(new char[size + 1]);
  std::memcpy(buffer.get(), data, size);
  buffer[size] = '\0';
  intake::ConnEvent slot;
  std::memset(&slot, 0, sizeof slot);
  const intake::ParseOutcome outcome = intake::ParseConnEvent(buffer.get(), size, slot);
  // Whatever comes in, a published name is terminated within its field.
  if (outcome != intake::ParseOutcome::kUnrecognised &&
      std::memchr(slot.interfaceName, '\0', sizeof slot.interfaceName) == nullptr) {
    __builtin_trap();
  }
  return 0;
}
