// Whole-file reads and writes for state that must survive a crash: a write
// goes to a temporary name, reaches the disk, and only then replaces the
// old file, so a crash or a power loss leaves the old file or the new one
// whole, never a mixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Writes `size` bytes to `path` by way of `path` + ".new": written, flushed
// to the disk, renamed over `path`, and the folder flushed so that the
// rename itself lasts. Makes the folder when it is missing. On failure the
// old file is untouched and `error` says why.
bool WriteFileDurably(const std::string& path, const std::uint8_t* data, std::size_t size,
                      std::string& error);

enum class ReadOutcome { kRead, kMissing, kFailed, kTooLarge };

// Reads the whole file at `path` into `bytes`, refusing one larger than
// `limit` bytes before reading it. `error` says why on kFailed.
ReadOutcome ReadWholeFile(const std::string& path, std::size_t limit,
                          std::vector<std::uint8_t>& bytes, std::string& error);

// A whole file mapped read-only into memory: no copy, and no zeroed buffer
// to fault in first, which for a file of tens of megabytes is most of the
// cost of reading it. Unmapped on destruction.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at `path`, refusing one larger than `limit` bytes.
  // `error` says why on kFailed.
  ReadOutcome Map(const std::string& path, std::size_t limit, std::string& error);

  // Null for an empty file.
  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Renames `path` to `path` + `suffix`, replacing a file of that name.
// Returns the new name, or an empty text (and `error`) when that failed.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error);

}  // namespace platform
