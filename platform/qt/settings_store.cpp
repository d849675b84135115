/*
 * Keeps text values in QSettings under a group named after the organisation, which reads, writes
 * and removals put before the key. Flush() syncs pending changes, and the two problem functions
 * probe the path before they consult the QSettings status.
 */
#include "platform/qt/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace platform {

SettingsStore::SettingsStore(const QString& organisation, const QString& application)
    : section_(organisation),
      settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            organisation, application)) {}

// Defined here because unique_ptr needs the complete QSettings type, which the header only
// declares.
SettingsStore::~SettingsStore() = default;

std::string SettingsStore::ReadText(const char* name) const {
  const QVariant value = settings_->value(section_ + '/' + QString::fromLatin1(name));
  // A missing value and a stored empty one both come back as empty text.
  if (!value.isValid())
    return std::string();
  // The file's reader splits a value at its commas; the text as written is
  // what the number is read from ("5140,1" is 5140).
  if (value.typeId() == QMetaType::QStringList)
    return value.toStringList().join(QLatin1Char(',')).toStdString();
  return value.toString().toStdString();
}

void SettingsStore::WriteText(const char* name, const std::string& text) {
  settings_->setValue(section_ + '/' + QString::fromLatin1(name), QString::fromStdString(text));
}

void SettingsStore::Remove(const char* name) {
  settings_->remove(section_ + '/' + QString::fromLatin1(name));
}

bool SettingsStore::Flush() {
  settings_->sync();
  // The status keeps the first error met, so one from an earlier load also gives false.
  return settings_->status() == QSettings::NoError;
}

std::string SettingsStore::ReadProblem() const {
  const QString path = settings_->fileName();
  if (!QFileInfo::exists(path))
    return {};
  QFile file(path);
  if (QFileInfo(path).isDir())
    return "it is a folder";
  // A real open yields the system's own wording, so it precedes the coarser status checks.
  if (!file.open(QIODevice::ReadOnly))
    return file.errorString().toStdString();
  if (settings_->status() == QSettings::FormatError)
    return "it is not a settings file";
  if (settings_->status() == QSettings::AccessError)
    return "access denied";
  return {};
}

std::string SettingsStore::WriteProblem() const {
  // The store writes a new file beside the old one and renames it over it,
  // so both the file and its folder must take writes.
  const QString path = settings_->fileName();
  const QFileInfo info(path);
  if (info.isDir())
    return "it is a folder";
  if (info.exists() && !info.isWritable())
    return "the file is read-only";
  const QString folder = info.absolutePath();
  // This creates the missing folder and its parents on disk, even though the function is const.
  if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
    return "its folder cannot be made";
  if (!QFileInfo(folder).isWritable())
    return "its folder is read-only";
  if (settings_->status() == QSettings::FormatError)
    return "it is not a settings file";
  // Nothing above matched; an empty answer would read as no problem.
  return "the system refused the write";
}

QString SettingsStore::Location() const {
  return settings_->fileName();
}

QString ExecutableBaseName() {
  // Only the part after the last dot goes: "tool-1.2.exe" gives "tool-1.2", but "tool-1.2" gives
  // "tool-1".
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace platform
