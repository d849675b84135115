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

// Renames `path` to `path` + `suffix`, replacing a file of that name.
// Returns the new name, or an empty text (and `error`) when that failed.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error);

}  // namespace platform
