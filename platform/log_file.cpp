#include "platform/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

LogFile::~LogFile() { Close(); }

bool LogFile::OpenForAppend(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ >= 0) {
    if (::lseek(fd_, 0, SEEK_END) < 0) Close();
  }
  if (fd_ < 0) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void LogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LogFile::Write(const char* first, std::size_t firstLength, const char* second,
                    std::size_t secondLength) {
  if (fd_ < 0) return false;
  iovec pieces[2] = {{const_cast<char*>(first), firstLength},
                     {const_cast<char*>(second), secondLength}};
  int pieceCount = secondLength > 0 ? 2 : 1;
  std::size_t remaining = firstLength + secondLength;
  iovec* next = pieces;
  while (remaining > 0) {
    ssize_t written = ::writev(fd_, next, pieceCount);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    remaining -= static_cast<std::size_t>(written);
    // A short write: skip what went out and write the rest.
    std::size_t done = static_cast<std::size_t>(written);
    while (pieceCount > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --pieceCount;
    }
    if (pieceCount > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace platform
