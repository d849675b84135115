#include "app/names_runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "names/name_book.h"
#include "names/names_file.h"
#include "platform/message_sink.h"
#include "ui/process_state.h"

namespace app {
namespace {

constexpr char kNamesFileName[] = "names.txt";
// The cache's entries when the client budget sets no limit.
constexpr std::int64_t kUnlimitedCacheEntries = std::int64_t{1} << 20;

std::string LookupsOffText(const std::string& reason) {
  return "Names cannot be looked up: " + reason +
         ". The \"Name server\" setting can be mended in the window menu's \"Senders and "
         "limits\".";
}

std::int64_t SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

QString NamesFilePath(const QString& settingsLocation) {
  return QDir(QFileInfo(settingsLocation).absolutePath())
      .filePath(QString::fromLatin1(kNamesFileName));
}

NamesRuntime::NamesRuntime(ui::ProcessState& state, QString filePath)
    : state_(state), filePath_(std::move(filePath)) {
  service_.SetFirewallHostNames(&hostNames_);
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMilliseconds);
  connect(&settle_, &QTimer::timeout, this, &NamesRuntime::Reload);
  auto changed = [this] { settle_.start(); };
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  Reload();
  ApplySettings();
  tick_.setInterval(kTickMilliseconds);
  connect(&tick_, &QTimer::timeout, this, &NamesRuntime::Tick);
  tick_.start();
  state_.names = &service_;
}

NamesRuntime::~NamesRuntime() {
  if (state_.names == &service_)
    state_.names = nullptr;
}

void NamesRuntime::WatchFile() {
  // The folder tells of a file that appears, or replaces the one watched
  // (which the watcher then no longer follows); the file of a change in
  // place.
  const QString folder = QFileInfo(filePath_).absolutePath();
  if (QFileInfo::exists(folder) && !watcher_.directories().contains(folder))
    watcher_.addPath(folder);
  if (QFileInfo::exists(filePath_) && !watcher_.files().contains(filePath_))
    watcher_.addPath(filePath_);
}

void NamesRuntime::Reload() {
  WatchFile();
  QFile file(filePath_);
  QByteArray text;
  if (file.open(QIODevice::ReadOnly))
    text = file.readAll();
  // The folder also changes when other files in it do: the same text is
  // neither read again nor said again.
  if (fileRead_ && text == lastText_)
    return;
  fileRead_ = true;
  lastText_ = text;
  names::NamesFileContents contents = names::ParseNamesFile(
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (!contents.problems.empty()) {
    platform::Messages().ShowNotice(
        names::NamesFileNotice(filePath_.toStdString(), contents.problems));
  }
  service_.SetBook(names::NameBook(std::move(contents)));
}

void NamesRuntime::ApplySettings() {
  const ui::Settings& settings = state_.settings;
  if (!settingsApplied_ || settings.lookUpNames != appliedLookUp_ ||
      settings.nameServer != appliedServer_) {
    settingsApplied_ = true;
    appliedLookUp_ = settings.lookUpNames;
    appliedServer_ = settings.nameServer;
    names::ReverseResolver::Options options;
    options.nameServer = settings.nameServer;
    const std::string reason = service_.SetLookups(settings.lookUpNames != 0, options);
    if (!reason.empty())
      platform::Messages().ShowNotice(LookupsOffText(reason));
  }
  const std::int64_t limit = state_.statistics.budget.Limit();
  const std::int64_t capacity = limit > 0 ? limit : kUnlimitedCacheEntries;
  if (capacity != appliedCapacity_) {
    appliedCapacity_ = capacity;
    service_.SetCacheCapacity(static_cast<std::size_t>(capacity));
  }
}

void NamesRuntime::Tick() {
  // The settings folder is made with the first stored settings, after a
  // first run's start: once it is there, it is watched and read.
  if (watcher_.directories().isEmpty() && QFileInfo::exists(QFileInfo(filePath_).absolutePath()))
    Reload();
  ApplySettings();
  service_.Tick(state_.statistics.clientRecords, SteadySeconds());
}

}  // namespace app
