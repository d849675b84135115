#include "app/statistics_saver.h"

#include "platform/durable_file.h"
#include "platform/message_sink.h"
#include "stats/statistics_file.h"

namespace app {

std::string SaveFailureText(const std::string& path, const std::string& reason) {
  return "Can`t save statistics to " + path + ": " + reason + ".";
}

StatisticsSaver::StatisticsSaver(std::string path)
    : path_(std::move(path)), worker_([this] { Run(); }) {}

StatisticsSaver::~StatisticsSaver() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::vector<std::uint8_t> StatisticsSaver::TakeBuffer() {
  std::lock_guard lock(mutex_);
  return std::move(spare_);
}

void StatisticsSaver::SaveInBackground(std::vector<std::uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(bytes);
    hasPending_ = true;
  }
  changed_.notify_all();
}

bool StatisticsSaver::SaveNow(std::vector<std::uint8_t> bytes) {
  {
    std::unique_lock lock(mutex_);
    // A waiting file is older than this one: drop it.
    hasPending_ = false;
    pending_.clear();
    changed_.wait(lock, [this] { return !busy_; });
  }
  return Write(bytes, Failure::kMessage);
}

bool StatisticsSaver::Write(std::vector<std::uint8_t>& bytes, Failure failure) {
  stats::SealStatisticsFile(bytes);
  std::string error;
  if (platform::WriteFileDurably(path_, bytes.data(), bytes.size(), error))
    return true;
  if (failure == Failure::kMessage) {
    platform::Messages().ShowMessage(SaveFailureText(path_, error));
  } else {
    platform::Messages().ShowNotice(SaveFailureText(path_, error));
  }
  return false;
}

void StatisticsSaver::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || hasPending_; });
    // A file that waits is written even when the saver is stopping.
    if (!hasPending_)
      return;
    std::vector<std::uint8_t> bytes = std::move(pending_);
    pending_.clear();
    hasPending_ = false;
    busy_ = true;
    lock.unlock();
    Write(bytes, Failure::kNotice);
    // A buffer of a large file is given back here, outside the lock: a
    // hundred megabytes kept for a save ten minutes away cost more memory
    // than their faster refill saves time.
    if (bytes.capacity() > kLargestKeptBuffer)
      std::vector<std::uint8_t>().swap(bytes);
    lock.lock();
    spare_ = std::move(bytes);
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace app
