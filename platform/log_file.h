// The raw message log: a file written as raw bytes, appended to. Writes that
// fail (a full disk, a removed file) are reported, never thrown.
#pragma once

#include <cstddef>
#include <string>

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
  bool IsOpen() const { return fd_ >= 0; }

  // Writes `first` and then `second` as one piece. A count of 0 writes
  // nothing. Returns false when the system refused the write.
  bool Write(const char* first, std::size_t firstLength, const char* second = nullptr,
             std::size_t secondLength = 0);

 private:
  int fd_ = -1;
};

}  // namespace platform
