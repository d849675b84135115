// The "Firewalls" setting's parser on arbitrary text: it either refuses the
// text with a reason or gives a filter whose own text parses back to an
// equal filter, and which allows a sender exactly when one of its ranges
// holds it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/ipv4_text.h"
#include "intake/sender_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<intake::SenderFilter> filter = intake::SenderFilter::Parse(text, &error);
  if (!filter) {
    if (error.empty())
      __builtin_trap();
    return 0;
  }
  const std::optional<intake::SenderFilter> again =
      intake::SenderFilter::Parse(filter->Text(), &error);
  if (!again || !(*again == *filter))
    __builtin_trap();
  // A few senders, taken from the input itself, are judged alike by both.
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::uint32_t sender = std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
                                 std::uint32_t{data[at + 2]} << 8 | data[at + 3];
    if (filter->Allows(sender) != again->Allows(sender))
      __builtin_trap();
    if (filter->AllowsAll() && !filter->Allows(sender))
      __builtin_trap();
  }
  // A strictly parsed address is allowed by a filter made of it alone.
  std::uint32_t address = 0;
  if (intake::ParseStrictIPv4(text, address)) {
    const auto single = intake::SenderFilter::Parse(intake::PlainIPv4Text(address), &error);
    if (!single || !single->Allows(address))
      __builtin_trap();
  }
  return 0;
}
