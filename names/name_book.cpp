/*
 * Turns the names file's contents into a sorted address array, a parallel array of end offsets and
 * one joined text, so that a name costs no string object of its own. Lookups search the addresses
 * and cut the name out of the text by position.
 */
#include "names/name_book.h"

#include <algorithm>

namespace names {

NameBook::NameBook(NamesFileContents contents) : groups_(std::move(contents.groups)) {
  std::vector<NamedAddress>& clients = contents.clients;
  std::sort(clients.begin(), clients.end(),
            [](const NamedAddress& a, const NamedAddress& b) { return a.address < b.address; });
  addresses_.reserve(clients.size());
  ends_.reserve(clients.size());
  std::size_t length = 0;
  for (const NamedAddress& client : clients) length += client.name.size();
  text_.reserve(length);
  for (const NamedAddress& client : clients) {
    addresses_.push_back(client.address);
    text_ += client.name;
    // The names "fw" and "mail" give the ends 2 and 6; the second is then read as 4 characters
    // from offset 2.
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
}

std::string_view NameBook::NameOf(std::uint32_t address) const {
  const auto place = std::lower_bound(addresses_.begin(), addresses_.end(), address);
  if (place == addresses_.end() || *place != address)
    return {};
  const std::size_t i = static_cast<std::size_t>(place - addresses_.begin());
  const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::size_t NameBook::MemoryBytes() const {
  return addresses_.capacity() * sizeof(std::uint32_t) + ends_.capacity() * sizeof(std::uint32_t) +
         text_.capacity() + groups_.MemoryBytes();
}

}  // namespace names
