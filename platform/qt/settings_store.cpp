#include "platform/qt/settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace platform {

SettingsStore::SettingsStore(const QString& organisation, const QString& application)
    : section_(organisation),
      settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            organisation, application)) {}

SettingsStore::~SettingsStore() = default;

std::string SettingsStore::ReadText(const char* name) const {
  const QVariant value = settings_->value(section_ + '/' + QString::fromLatin1(name));
  return value.isValid() ? value.toString().toStdString() : std::string();
}

void SettingsStore::WriteText(const char* name, const std::string& text) {
  settings_->setValue(section_ + '/' + QString::fromLatin1(name), QString::fromStdString(text));
}

void SettingsStore::Flush() { settings_->sync(); }

QString SettingsStore::Location() const { return settings_->fileName(); }

QString ExecutableBaseName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace platform
