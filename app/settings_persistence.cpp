#include "app/settings_persistence.h"

#include "intake/number_text.h"
#include "platform/qt/settings_store.h"
#include "ui/process_state.h"
#include "ui/setting_ranges.h"

namespace app {

using ui::kBufferSizeRange;
using ui::kClientLimitRange;
using ui::kLifeTimeRange;
using ui::kPortRange;
using ui::kQueueLengthRange;
using ui::SettingRange;
namespace {

constexpr std::int32_t kDefaultPort = kPortRange.firstRunDefault;
constexpr std::int32_t kDefaultBufferSizeKb = kBufferSizeRange.firstRunDefault;
constexpr std::int32_t kDefaultQueueLength = kQueueLengthRange.firstRunDefault;
static_assert(kLifeTimeRange.firstRunDefault == stats::kDefaultSessionLifetimeHours);

std::int32_t ReadNumber(const platform::SettingsStore& store, const char* name) {
  return intake::TextToInt32(store.ReadText(name).c_str());
}

// A missing value reads as 0, which no range holds.
std::int32_t ReadInRange(const platform::SettingsStore& store, const SettingRange& range) {
  return range.OrDefault(ReadNumber(store, range.name));
}

// The names of the settings beyond the six.
constexpr char kFirewallsName[] = "Firewalls";
constexpr char kListenAddressName[] = "Listen address";
// Stored as "1" while on; off, the default, is no value at all.
constexpr char kShowNamesName[] = "Show names";
constexpr char kLookUpNamesName[] = "Look up names";
constexpr char kNameServerName[] = "Name server";

// Writes `text`, or removes the value when it is the default's, so that a
// store written with the defaults holds the six values it always held.
void WriteUnlessDefault(platform::SettingsStore& store, const char* name, const std::string& text,
                        bool isDefault) {
  if (isDefault) {
    store.Remove(name);
  } else {
    store.WriteText(name, text);
  }
}

}  // namespace

bool LoadSettings(const platform::SettingsStore& store, ProcessState& state) {
  state.settings.clientLimit = ReadInRange(store, kClientLimitRange);
  state.settings.firewalls = store.ReadText(kFirewallsName);
  state.settings.listenAddress = store.ReadText(kListenAddressName);
  state.view.showNames = ReadNumber(store, kShowNamesName) != 0;
  // Only a stored "0" turns the lookups off; they are on by default.
  const std::string lookUp = store.ReadText(kLookUpNamesName);
  state.settings.lookUpNames = lookUp.empty() || intake::TextToInt32(lookUp.c_str()) != 0 ? 1 : 0;
  state.settings.nameServer = store.ReadText(kNameServerName);
  state.settings.listenPort = ReadNumber(store, "Port");
  if (state.settings.listenPort == 0) {
    ApplyFirstRunDefaults(state);
    return false;
  }
  state.settings.listenPort = kPortRange.OrDefault(state.settings.listenPort);
  state.intake.saveLog.store(ReadNumber(store, "Save log"));
  state.intake.saveOnlyUnknown.store(ReadNumber(store, "Save errors"));
  state.statistics.sessionLifetimeHours = ReadInRange(store, kLifeTimeRange);
  state.settings.bufferSizeKb = ReadInRange(store, kBufferSizeRange);
  state.settings.queueCapacity = ReadInRange(store, kQueueLengthRange);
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
  if (state.settings.bufferSizeKb == 0)
    state.settings.bufferSizeKb = kDefaultBufferSizeKb;
  if (state.settings.queueCapacity == 0)
    state.settings.queueCapacity = kDefaultQueueLength;
  state.settings.queueLength = state.settings.queueCapacity;
}

bool SaveSettings(platform::SettingsStore& store, const ProcessState& state) {
  store.WriteText("Port",
                  intake::UIntToText(static_cast<std::uint32_t>(state.settings.listenPort)));
  store.WriteText("Save log", intake::IntToText(state.intake.saveLog.load()));
  store.WriteText("Save errors", intake::IntToText(state.intake.saveOnlyUnknown.load()));
  store.WriteText("Life time", intake::IntToText(state.statistics.sessionLifetimeHours));
  store.WriteText("Buffer size", intake::IntToText(state.settings.bufferSizeKb));
  store.WriteText("Queue length", intake::IntToText(state.settings.queueLength));
  const ui::Settings& settings = state.settings;
  WriteUnlessDefault(store, kClientLimitRange.name, intake::IntToText(settings.clientLimit),
                     settings.clientLimit == kClientLimitRange.firstRunDefault);
  WriteUnlessDefault(store, kFirewallsName, settings.firewalls, settings.firewalls.empty());
  WriteUnlessDefault(store, kListenAddressName, settings.listenAddress,
                     settings.listenAddress.empty());
  WriteUnlessDefault(store, kShowNamesName, "1", !state.view.showNames);
  WriteUnlessDefault(store, kLookUpNamesName, intake::IntToText(settings.lookUpNames),
                     settings.lookUpNames != 0);
  WriteUnlessDefault(store, kNameServerName, settings.nameServer, settings.nameServer.empty());
  return store.Flush();
}

}  // namespace app
