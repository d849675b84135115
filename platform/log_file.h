// The raw message log: a file written as raw bytes, appended to. Writes that
// fail (a full disk, an I/O error) are reported, never thrown, and never
// leave a record cut in the middle: what a failed write got out is taken
// back, so writing resumes after the last whole record once the disk has
// room again.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct iovec;

namespace platform {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` as an existing file and moves to its end; when that fails,
  // creates it (replacing any file of that name). Returns false when neither
  // works; the file then stays closed.
  bool OpenForAppend(const std::string& path);
  void Close();
  // Open from a successful OpenForAppend() until Close(), also while a
  // reopen that failed waits to be tried again.
  bool IsOpen() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

  // Writes `first` and then `second` as one record. A count of 0 writes
  // nothing. Returns false when the system refused the write (LastError()
  // says why); the file then holds none of the record.
  bool Write(const char* first, std::size_t firstLength, const char* second = nullptr,
             std::size_t secondLength = 0);
  // Writes the `count` pieces one after another as one unit, in as few
  // system calls as the system's limit on pieces per call allows; pieces of
  // 0 bytes are fine. Returns false when the system refused the write; the
  // file then holds none of the pieces. Changes the pieces (a short write
  // moves them on).
  bool WritePieces(iovec* pieces, int count);
  // The system's error number of the last failed write or reopen.
  int LastError() const { return lastError_; }

  // Asks the writer to close the file and open it again by its name before
  // the next write, so that a log moved away (rotated) is followed by a
  // fresh one. Safe from any thread; the writer's thread does the work.
  void RequestReopen() { reopenRequested_.store(true, std::memory_order_release); }

 private:
  bool Reopen();

  int fd_ = -1;
  std::string path_;  // set before the writer starts, cleared after it stops
  int lastError_ = 0;
  bool reopenFailed_ = false;  // writer only: try again before the next write
  std::atomic<bool> reopenRequested_{false};
};

}  // namespace platform
