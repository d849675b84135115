#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform {
namespace {

std::string ErrorText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `folder` and its parents, like mkdir -p.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/')
      continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Megabytes with one decimal, as the room messages give them.
std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The bytes the disk of `folder` has for this process: the blocks kept
// for the superuser count only for the superuser. Null when unknown.
bool FreeBytes(const std::string& folder, std::uint64_t& free) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0)
    return false;
  const std::uint64_t blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
  free = blocks * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

// Why a copy of `size` bytes found no room in `folder`, and what it needs.
std::string NoRoomText(const std::string& folder, std::size_t size) {
  std::string text = "there is no room on its disk for the new copy, which needs " +
                     Megabytes(size) + " beside the old file until it replaces it";
  if (std::uint64_t free = 0; FreeBytes(folder, free))
    text += "; " + Megabytes(free) + " are free in " + folder;
  return text;
}

bool IsNoRoom(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace

std::string TemporaryPathOf(const std::string& path) {
  return path + ".new";
}

std::int64_t RemoveStaleTemporary(const std::string& path, std::string& error) {
  const std::string temporary = TemporaryPathOf(path);
  struct stat info {};
  if (::lstat(temporary.c_str(), &info) != 0)
    return -1;
  if (::unlink(temporary.c_str()) != 0)
    error = std::strerror(errno);
  return static_cast<std::int64_t>(info.st_size);
}

bool WriteFileDurably(const std::string& path, const std::uint8_t* data, std::size_t size,
                      std::string& error) {
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder)) {
    error = ErrorText("cannot make its folder");
    return false;
  }
  const std::string temporary = TemporaryPathOf(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = ErrorText("cannot create it");
    return false;
  }
  // A copy that plainly cannot fit is not written at all: filling the disk
  // to its last block would only make other programs fail too. The check
  // comes after the truncation, which gave back what an earlier copy held.
  if (std::uint64_t free = 0; FreeBytes(folder, free) && free < size) {
    error = NoRoomText(folder, size);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  bool ok = WriteAll(fd, data, size);
  // What is free is told once the partial copy is gone.
  bool noRoom = false;
  if (!ok) {
    noRoom = IsNoRoom(errno);
    error = ErrorText("cannot write it");
  }
  if (ok && ::fsync(fd) != 0) {
    noRoom = IsNoRoom(errno);
    error = ErrorText("cannot flush it");
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = ErrorText("cannot close it");
    ok = false;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = ErrorText("cannot rename it");
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    if (noRoom)
      error = NoRoomText(folder, size);
    return false;
  }
  // The rename lives in the folder: flush that too. A folder that cannot
  // be flushed (some file systems refuse) leaves the new file in place.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

ReadOutcome ReadWholeFile(const std::string& path, std::size_t limit,
                          std::vector<std::uint8_t>& bytes, std::string& error,
                          const std::atomic<bool>* stop) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return ReadOutcome::kMissing;
    error = std::strerror(errno);
    return ReadOutcome::kFailed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a plain file";
    ::close(fd);
    return ReadOutcome::kFailed;
  }
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return ReadOutcome::kTooLarge;
  }
  try {
    bytes.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    error = "there is not enough memory to read it";
    return ReadOutcome::kFailed;
  }
  std::size_t got = 0;
  // In pieces, so that a stop is seen while a file of hundreds of
  // megabytes is read from a slow disk.
  constexpr std::size_t kPiece = std::size_t{16} << 20;
  while (got < bytes.size()) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      ::close(fd);
      std::vector<std::uint8_t>().swap(bytes);
      return ReadOutcome::kStopped;
    }
    const ssize_t n = ::read(fd, bytes.data() + got, std::min(kPiece, bytes.size() - got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // An error of the disk is no flaw of the file, which may read well
      // the next time.
      error = std::strerror(errno);
      ::close(fd);
      bytes.clear();
      return ReadOutcome::kFailed;
    }
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that changed size while it was read is taken as far as it went;
  // the loader refuses it if that cut it short.
  bytes.resize(got);
  return ReadOutcome::kRead;
}

std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error) {
  const std::string aside = path + suffix;
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    error = std::strerror(errno);
    return {};
  }
  return aside;
}

}  // namespace platform
