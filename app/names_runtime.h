// The names in a run: the names file read at start-up, again when it
// changes (an editor may replace the file, so its folder is watched too)
// and at SIGHUP; the name service ticked a few times a second; the
// "Look up names" and "Name server" settings and the client budget handed
// on when they change. User-interface thread only.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <string>

#include "intake/firewall_host_names.h"
#include "names/name_service.h"

namespace ui {
struct ProcessState;
}

namespace app {

// "names.txt" in the folder of the settings store at `settingsLocation`.
QString NamesFilePath(const QString& settingsLocation);

class NamesRuntime final : public QObject {
  Q_OBJECT

 public:
  // How often the service takes answers and picks what to ask.
  static constexpr int kTickMilliseconds = 250;
  // A change is read this long after the file system's last word about
  // it, so that an editor's several writes make one reading.
  static constexpr int kSettleMilliseconds = 200;

  // Reads the file and applies the settings at once; sets state.names.
  NamesRuntime(ui::ProcessState& state, QString filePath);
  // Unsets state.names first.
  ~NamesRuntime() override;

  // Reads the names file now. A file that is missing names nothing and is
  // not said; one with bad lines is said in one notice (unless its text is
  // the one read last), and its good lines are used.
  void Reload();
  // The service's tick, with the settings and the budget looked at first.
  void Tick();

  // Where the receiver puts the firewalls' host names.
  intake::FirewallHostNames& HostNames() { return hostNames_; }
  names::NameService& Service() { return service_; }
  const QString& FilePath() const { return filePath_; }

 private:
  void WatchFile();
  void ApplySettings();

  ui::ProcessState& state_;
  QString filePath_;
  intake::FirewallHostNames hostNames_;
  names::NameService service_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
  QTimer tick_;
  // What was read and applied last, to tell a change.
  QByteArray lastText_;
  bool fileRead_ = false;
  bool settingsApplied_ = false;
  std::int32_t appliedLookUp_ = 0;
  std::string appliedServer_;
  std::int64_t appliedCapacity_ = -1;
};

}  // namespace app
