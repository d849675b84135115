#include "app/settings_persistence.h"

#include "app/process_state.h"
#include "intake/number_text.h"
#include "platform/qt/settings_store.h"

namespace app {
namespace {

constexpr std::int32_t kDefaultPort = 514;
constexpr std::int32_t kDefaultBufferSizeKb = 256;
constexpr std::int32_t kDefaultQueueLength = 1000;

std::int32_t ReadNumber(const platform::SettingsStore& store, const char* name) {
  return intake::TextToInt32(store.ReadText(name).c_str());
}

}  // namespace

bool LoadSettings(const platform::SettingsStore& store, ProcessState& state) {
  state.settings.listenPort = ReadNumber(store, "Port");
  if (state.settings.listenPort == 0) {
    ApplyFirstRunDefaults(state);
    return false;
  }
  state.intake.saveLog.store(ReadNumber(store, "Save log"));
  state.intake.saveOnlyUnknown.store(ReadNumber(store, "Save errors"));
  state.statistics.sessionLifetimeHours = ReadNumber(store, "Life time");
  state.settings.bufferSizeKb = ReadNumber(store, "Buffer size");
  state.settings.queueCapacity = ReadNumber(store, "Queue length");
  return true;
}

void ApplyFirstRunDefaults(ProcessState& state) {
  state.settings.listenPort = kDefaultPort;
  state.intake.saveLog.store(0);
  state.intake.saveOnlyUnknown.store(0);
  state.statistics.sessionLifetimeHours = stats::kDefaultSessionLifetimeHours;
  state.settings.bufferSizeKb = kDefaultBufferSizeKb;
  state.settings.queueCapacity = kDefaultQueueLength;
  // The dialog shows the length the run will use; what the person enters
  // there becomes the capacity of this very run (see the start-up).
  state.settings.queueLength = kDefaultQueueLength;
}

void ApplyZeroGuards(ProcessState& state) {
  if (state.settings.bufferSizeKb == 0) state.settings.bufferSizeKb = kDefaultBufferSizeKb;
  if (state.settings.queueCapacity == 0) state.settings.queueCapacity = kDefaultQueueLength;
  state.settings.queueLength = state.settings.queueCapacity;
}

void SaveSettings(platform::SettingsStore& store, const ProcessState& state) {
  store.WriteText("Port", intake::UIntToText(static_cast<std::uint32_t>(state.settings.listenPort)));
  store.WriteText("Save log", intake::IntToText(state.intake.saveLog.load()));
  store.WriteText("Save errors", intake::IntToText(state.intake.saveOnlyUnknown.load()));
  store.WriteText("Life time", intake::IntToText(state.statistics.sessionLifetimeHours));
  store.WriteText("Buffer size", intake::IntToText(state.settings.bufferSizeKb));
  store.WriteText("Queue length", intake::IntToText(state.settings.queueLength));
  store.Flush();
}

}  // namespace app
