#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

namespace platform {
namespace {

int OpenAtEnd(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0 && ::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0)
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd;
}

}  // namespace

LogFile::~LogFile() {
  Close();
}

bool LogFile::OpenForAppend(const std::string& path) {
  Close();
  fd_ = OpenAtEnd(path);
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
  path_ = path;
  return true;
}

void LogFile::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  path_.clear();
  reopenFailed_ = false;
  reopenRequested_.store(false, std::memory_order_relaxed);
}

bool LogFile::Reopen() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = OpenAtEnd(path_);
  reopenFailed_ = fd_ < 0;
  if (reopenFailed_)
    lastError_ = errno;
  return !reopenFailed_;
}

bool LogFile::Write(const char* first, std::size_t firstLength, const char* second,
                    std::size_t secondLength) {
  iovec pieces[2] = {{const_cast<char*>(first), firstLength},
                     {const_cast<char*>(second), secondLength}};
  return WritePieces(pieces, secondLength > 0 ? 2 : 1);
}

bool LogFile::WritePieces(iovec* pieces, int count) {
  if (path_.empty())
    return false;
  if (reopenRequested_.load(std::memory_order_relaxed) &&
      reopenRequested_.exchange(false, std::memory_order_acquire)) {
    Reopen();
  } else if (reopenFailed_) {
    Reopen();
  }
  if (fd_ < 0)
    return false;

  // Empty pieces at the front would make a call that writes nothing look
  // like a refusal.
  iovec* next = pieces;
  int pieceCount = count;
  while (pieceCount > 0 && next->iov_len == 0) {
    ++next;
    --pieceCount;
  }
  std::size_t done = 0;
  while (pieceCount > 0) {
    const ssize_t written = ::writev(fd_, next, pieceCount < IOV_MAX ? pieceCount : IOV_MAX);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      lastError_ = written < 0 ? errno : EIO;
      // A record cut in the middle would run into the next one: take back
      // what went out, so the file ends with the last whole record. (A file
      // that cannot seek, a pipe or a device, keeps what went out.)
      if (done > 0) {
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(done)) {
          const off_t start = end - static_cast<off_t>(done);
          if (::ftruncate(fd_, start) == 0)
            ::lseek(fd_, start, SEEK_SET);
        }
      }
      return false;
    }
    done += static_cast<std::size_t>(written);
    // Skip what went out (a short write stops anywhere), and the empty
    // pieces after it, and write the rest.
    std::size_t skip = static_cast<std::size_t>(written);
    while (pieceCount > 0 && skip >= next->iov_len) {
      skip -= next->iov_len;
      ++next;
      --pieceCount;
    }
    if (pieceCount > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + skip;
      next->iov_len -= skip;
    }
  }
  return true;
}

}  // namespace platform
