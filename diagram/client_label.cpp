#include "diagram/client_label.h"

#include "intake/ipv4_text.h"
#include "names/name_source.h"

namespace diagram {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Whether the byte continues a UTF-8 character rather than beginning one.
bool Continues(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

}  // namespace

std::string Ellipsize(std::string_view text, int width,
                      const std::function<int(std::string_view)>& measure) {
  if (measure(text) <= width)
    return std::string(text);
  // The longest start of whole characters that fits with the ellipsis; a
  // text of a few dozen characters makes the linear search cheap enough
  // for the screenful of rows a paint draws.
  std::size_t end = text.size();
  while (end > 0) {
    do {
      --end;
    } while (end > 0 && Continues(text[end]));
    std::string cut(text.substr(0, end));
    cut += kEllipsis;
    if (measure(cut) <= width)
      return cut;
  }
  return measure(kEllipsis) <= width ? std::string(kEllipsis) : std::string();
}

std::string GroupText(const names::Group& group) {
  return group.name + " " + intake::PlainIPv4Text(group.network) + "/" +
         std::to_string(group.prefix);
}

std::string ClientName(const names::NameSource* names, std::uint32_t address) {
  if (names == nullptr)
    return {};
  return std::string(names->ClientName(address));
}

}  // namespace diagram
