/*
 * Carries the statistics between the running program and their file. For a save, the port, the
 * time and the drop counters are gathered and serialized with the records into a byte buffer,
 * which the caller gets. A load has two steps: LoadStatisticsFile reads and parses without
 * touching the process state, and ApplyStatisticsFile then takes the resulting FileLoad and merges
 * it, gives it up silently, or reports it. RestoreStatistics does both at once, straight into the
 * statistics of the run.
 */
#include "app/saved_statistics.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>

#include <unistd.h>

#include "app/settings_persistence.h"
#include "platform/durable_file.h"
#include "platform/message_sink.h"
#include "platform/qt/settings_store.h"
#include "stats/statistics_handover.h"
#include "ui/process_state.h"

namespace app {
namespace {

// The largest file that is read: 2 GiB, far above what a million records
// of an ordinary site take, or the machine's memory where that is more. A
// run whose records held more than 2 GiB of history wrote a file that
// large, and must find it again; one larger than the memory cannot have
// been written here, and could not be read whole anyway.
std::size_t LargestFile() {
  std::size_t largest = std::size_t{1} << 31;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a figure it cannot tell, which as a size_t would become a huge limit.
  // With 1048576 pages of 4096 bytes the limit rises to 4 GiB; a machine with 1 GiB keeps the 2
  // GiB.
  if (pages > 0 && pageSize > 0)
    largest =
        std::max(largest, static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize));
  return largest;
}

std::string NotLoadedText(const std::string& path, const std::string& reason,
                          const std::string& aside) {
  std::string text = "Saved statistics " + path + " not loaded: " + reason + ".";
  // Without a new name the sentence about renaming is left out, as for a file that stays where it
  // is.
  if (!aside.empty())
    text += " The file was renamed to " + aside + ".";
  return text + " The run starts empty.";
}

}  // namespace

std::string StatisticsFilePath() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(data)
      .filePath(QString::fromLatin1(kSettingsKey) + '/' + platform::ExecutableBaseName() +
                QStringLiteral("/statistics.dat"))
      .toStdString();
}

std::vector<std::uint8_t> TakeStatisticsSnapshot(const ProcessState& state) {
  std::vector<std::uint8_t> bytes;
  TakeStatisticsSnapshot(state, bytes);
  return bytes;
}

void TakeStatisticsSnapshot(const ProcessState& state, std::vector<std::uint8_t>& bytes) {
  stats::SavedFigures figures;
  // The port of this run, not the stored setting: RestoreStatistics compares with the same
  // runPort, so a file saved on 5140 is turned down by a run on 514.
  figures.listenPort = static_cast<std::uint32_t>(state.settings.runPort);
  // Relaxed loads do: each counter is a figure of its own, and nothing here depends on the order
  // in which they are read.
  figures.saveTime = state.intake.currentTime.load(std::memory_order_relaxed);
  figures.unknownCount = state.intake.unknownCount.load(std::memory_order_relaxed);
  figures.queueDropCount = state.queue.DropCount();
  figures.kernelDropCount = state.intake.kernelDropCount.load(std::memory_order_relaxed);
  stats::SerializeStatistics(state.statistics, figures, bytes);
}

std::string LoadErrorReason(const stats::LoadResult& result, std::int32_t listenPort) {
  switch (result.error) {
    case stats::LoadError::kNone:
      return {};
    case stats::LoadError::kNotStatistics:
      return "it is not a statistics file";
    case stats::LoadError::kOtherVersion:
      return "it has format version " + std::to_string(result.fileVersion) +
             ", this program reads version " + std::to_string(stats::kStatisticsFileVersion);
    case stats::LoadError::kBadChecksum:
      return "its checksum is wrong";
    case stats::LoadError::kOtherPort:
      return "it was collected on port " + std::to_string(result.figures.listenPort) +
             ", this run listens on port " + std::to_string(listenPort);
    case stats::LoadError::kDamaged:
      return "it is damaged";
    case stats::LoadError::kNoMemory:
      return "there is not enough memory";
    case stats::LoadError::kCancelled:
      return "the load was cancelled";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new error lacks its text.
  return "it cannot be used";
}

FileLoad LoadStatisticsFile(const std::string& path, std::uint32_t listenPort,
                            stats::Statistics& into, stats::LoadControl* control) {
  FileLoad load;
  std::vector<std::uint8_t> bytes;
  // A control lets its owner stop the reading as well as the parsing, through the same cancel
  // flag. Unless the outcome is kRead, `result` keeps its initial value and must not be relied on.
  load.read = platform::ReadWholeFile(path, LargestFile(), bytes, load.readError,
                                      control != nullptr ? &control->cancel : nullptr);
  if (load.read == platform::ReadOutcome::kRead)
    load.result = stats::LoadStatistics(bytes.data(), bytes.size(), listenPort, into, control);
  return load;
}

bool ApplyStatisticsFile(ProcessState& state, const std::string& path, const FileLoad& load,
                         stats::Statistics& loaded) {
  std::string reason;
  // Cases that return here leave the file under its name; those that break have set `reason` and
  // go on to the renaming below.
  switch (load.read) {
    case platform::ReadOutcome::kMissing:
    case platform::ReadOutcome::kStopped:
      return false;
    case platform::ReadOutcome::kFailed:
      // Not renamed: the file may be fine and only out of reach.
      platform::Messages().ShowNotice(
          NotLoadedText(path, "it cannot be read (" + load.readError + ")", {}));
      return false;
    case platform::ReadOutcome::kTooLarge:
      reason = "it is too large";
      break;
    case platform::ReadOutcome::kRead: {
      const stats::LoadResult& result = load.result;
      if (result.error == stats::LoadError::kNone) {
        // RestoreStatistics has loaded into the running statistics already, so there is nothing to
        // take over then.
        if (&loaded != &state.statistics)
          stats::TakeLoadedStatistics(state.statistics, loaded);
        // The receiver may have counted since the start: the file's
        // figures are added to that.
        state.intake.unknownCount.fetch_add(result.figures.unknownCount);
        // Added, not stored: 3 drops in the file and 2 counted since the start make 5. Applying
        // the same load twice would count the file's figures twice.
        state.intake.kernelDropCount.fetch_add(result.figures.kernelDropCount);
        state.queue.AddDropCount(result.figures.queueDropCount);
        return true;
      }
      // A cancelled load says nothing and leaves the file as it is.
      if (result.error == stats::LoadError::kCancelled)
        return false;
      reason = LoadErrorReason(result, state.settings.runPort);
      // Lack of memory says nothing against the file, so it keeps its name and a later run can
      // load it.
      if (result.error == stats::LoadError::kNoMemory) {
        platform::Messages().ShowNotice(NotLoadedText(path, reason, {}));
        return false;
      }
      break;
    }
  }
  // Only a file that is too large, or whose content was turned down, comes this far. The local
  // time in the suffix, to the second, keeps files set aside at different times apart.
  const std::string suffix =
      ".bad-" +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")).toStdString();
  std::string error;
  std::string aside = platform::MoveAside(path, suffix, error);
  platform::Messages().ShowNotice(NotLoadedText(path, reason, aside));
  return false;
}

bool RestoreStatistics(ProcessState& state, const std::string& path) {
  // The loader gets the running statistics as its target, so no second set of records is needed.
  // That is why the receiver must not have started: nothing else may use them meanwhile.
  const FileLoad load = LoadStatisticsFile(path, static_cast<std::uint32_t>(state.settings.runPort),
                                           state.statistics, nullptr);
  return ApplyStatisticsFile(state, path, load, state.statistics);
}

}  // namespace app
