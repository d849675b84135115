// Whole-file reads and writes for state that must survive a crash: a write
// goes to a temporary name, reaches the disk, and only then replaces the
// old file, so a crash or a power loss leaves the old file or the new one
// whole, never a mixture.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Writes `size` bytes to `path` by way of `path` + ".new": written, flushed
// to the disk, renamed over `path`, and the folder flushed so that the
// rename itself lasts. Makes the folder when it is missing. On failure the
// old file is untouched, no ".new" is left, and `error` says why; when the
// disk has no room for the new copy beside the old file, it says how much
// the copy needs and how much is free (a disk that plainly cannot hold it
// is not filled up first).
bool WriteFileDurably(const std::string& path, const std::uint8_t* data, std::size_t size,
                      std::string& error);

enum class ReadOutcome { kRead, kMissing, kFailed, kTooLarge, kStopped };

// Reads the whole file at `path` into `bytes`, refusing one larger than
// `limit` bytes before reading it. `error` says why on kFailed. When
// `stop` is given and becomes true (set by another thread), the read ends
// within some megabytes with kStopped and no bytes.
ReadOutcome ReadWholeFile(const std::string& path, std::size_t limit,
                          std::vector<std::uint8_t>& bytes, std::string& error,
                          const std::atomic<bool>* stop = nullptr);

// The name WriteFileDurably writes before the rename.
std::string TemporaryPathOf(const std::string& path);

// Removes the ".new" of `path` that a write cut short by a kill or a crash
// left behind. Returns its size in bytes when there was one (removed, or
// `error` set when it could not be), -1 when there was none.
std::int64_t RemoveStaleTemporary(const std::string& path, std::string& error);

// Renames `path` to `path` + `suffix`, replacing a file of that name.
// Returns the new name, or an empty text (and `error`) when that failed.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error);

}  // namespace platform
