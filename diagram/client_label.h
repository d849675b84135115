// How the diagram names a client or a group: the address as the tables
// write it, or with "Show names" the name known for it, cut to the room of
// its column. The texts come from the name source (names/name_source.h),
// which answers at once from what it knows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace names {
class NameSource;
struct Group;
}  // namespace names

namespace diagram {

// The text cut so that `measure` gives it at most `width`: whole UTF-8
// characters from its start and an ellipsis ("…"); the text itself when
// it fits, and the ellipsis alone (or nothing, when even that does not
// fit) when no character fits before it.
std::string Ellipsize(std::string_view text, int width,
                      const std::function<int(std::string_view)>& measure);

// The group as the selector and the read-outs write it: its name, then its
// range as people write it ("Office 10.1.0.0/16").
std::string GroupText(const names::Group& group);

// The client's name, or empty when `names` is null or knows none.
std::string ClientName(const names::NameSource* names, std::uint32_t address);

}  // namespace diagram
