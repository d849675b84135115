// The per-user settings store: text values in one section. On Windows this
// is the registry path HKEY_CURRENT_USER\software\<organisation>\<application>
// \<section>; on Linux Qt keeps the same layout in the user's configuration
// folder, ~/.config/<organisation>/<application>.conf, group <section>.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QSettings;

namespace platform {

class SettingsStore {
 public:
  // `organisation` roots the store; every value lies in the section of the
  // same name below the application's key.
  SettingsStore(const QString& organisation, const QString& application);
  ~SettingsStore();

  // The value's text, or empty text when it is missing.
  std::string ReadText(const char* name) const;
  // Writes the text; a failure is not reported (there is nothing to do).
  void WriteText(const char* name, const std::string& text);
  // Removes the value, so that it reads as missing.
  void Remove(const char* name);
  // Makes sure what was written has reached the disk. Returns false when
  // it could not be written; WriteProblem() then says why.
  bool Flush();

  // Why a store that exists cannot be read, or empty text when it can be
  // read (or does not exist yet: a first run).
  std::string ReadProblem() const;
  // Why the last Flush() failed, as well as can be told.
  std::string WriteProblem() const;

  // Where the store keeps its values (a file path on Linux).
  QString Location() const;

 private:
  QString section_;
  std::unique_ptr<QSettings> settings_;
};

// The executable's file name without its extension.
QString ExecutableBaseName();

}  // namespace platform
