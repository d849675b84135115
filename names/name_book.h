// What the names file says, in the form the window asks it: the exact
// names in one sorted array beside one block of text, the ranges in a
// GroupIndex. Built once per reading of the file and then only read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "names/group_index.h"
#include "names/names_file.h"

namespace names {

class NameBook {
 public:
  NameBook() = default;
  explicit NameBook(NamesFileContents contents);

  // The file's name for exactly this address; empty when it names none.
  std::string_view NameOf(std::uint32_t address) const;
  // May return null.
  const Group* GroupOf(std::uint32_t address) const { return groups_.GroupOf(address); }
  std::span<const Group> Groups() const { return groups_.Groups(); }
  std::size_t ClientCount() const { return addresses_.size(); }

  // The bytes the book holds.
  std::size_t MemoryBytes() const;

 private:
  std::vector<std::uint32_t> addresses_;  // ascending
  // Name i is text_[ends_[i - 1] .. ends_[i]) (from 0 for the first).
  std::vector<std::uint32_t> ends_;
  std::string text_;
  GroupIndex groups_;
};

}  // namespace names
