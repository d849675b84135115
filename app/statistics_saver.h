// Writes the saved statistics on a worker thread, so that the window never
// waits for the disk. The bytes are taken on the user-interface thread
// (SerializeStatistics); the checksum and the durable write happen here.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

class StatisticsSaver {
 public:
  static constexpr std::size_t kLargestKeptBuffer = std::size_t{64} << 20;

  explicit StatisticsSaver(std::string path);
  // Finishes the write in progress and the one still waiting, then joins
  // the worker.
  ~StatisticsSaver();
  StatisticsSaver(const StatisticsSaver&) = delete;
  StatisticsSaver& operator=(const StatisticsSaver&) = delete;

  // The buffer of the last finished save, for the next snapshot to fill:
  // tens of megabytes already mapped fill several times faster than fresh
  // ones. Empty when none is free, and after a save of more than
  // kLargestKeptBuffer bytes, whose buffer is given back to the system
  // rather than kept resident for ten minutes. Call on the user-interface
  // thread.
  std::vector<std::uint8_t> TakeBuffer();

  // Hands unsealed file bytes to the worker and returns at once. When an
  // earlier file still waits, the newer one takes its place.
  void SaveInBackground(std::vector<std::uint8_t> bytes);

  // Waits for the worker to finish what it holds, then writes `bytes` on
  // the calling thread. Returns false on failure, after a message box that
  // waits for the person (on standard error where there is no screen):
  // this is the save at the end of a run, when no event loop is left to
  // show a notice. The run then ends with exit status 1.
  bool SaveNow(std::vector<std::uint8_t> bytes);

  const std::string& Path() const { return path_; }

 private:
  void Run();
  // How a failed write is shown: a notice while the run goes on, a message
  // box at its end.
  enum class Failure { kNotice, kMessage };
  bool Write(std::vector<std::uint8_t>& bytes, Failure failure);

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: written by the user-interface thread (a new file,
  // stop) and by the worker (taking the file, busy).
  std::vector<std::uint8_t> pending_;
  bool hasPending_ = false;
  std::vector<std::uint8_t> spare_;  // a written file's buffer, kept for its memory
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// The notice for a save that failed.
std::string SaveFailureText(const std::string& path, const std::string& reason);

}  // namespace app
