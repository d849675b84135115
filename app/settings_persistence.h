// Reading the six settings at start-up and writing them back at the end of a
// normal run. Every value is text, read with atoi's rules.
#pragma once

namespace platform {
class SettingsStore;
}

namespace ui {
struct ProcessState;
}

namespace app {

using ui::ProcessState;

// The key text that roots the store and names its one section.
inline constexpr char kSettingsKey[] = "Local AppWizard-Generated Applications";

// Reads "Port"; when it is not 0, reads the other five and returns true.
// The settings beyond the six ("Client limit", "Firewalls", "Listen
// address", "Look up names", "Name server", "Show names") are read either way: a client limit
// outside its range as 0 (automatic), the two texts as they are stored (start-up checks them). A
// "Port" that is missing, empty, not a number or 0 means a first run: nothing else is read, the
// defaults are set, and false is returned. Otherwise every numeric value outside its range
// (ui/setting_ranges.h), also one that is missing and so reads as 0, takes its first-run default;
// a run never starts with a value that cannot work.
bool LoadSettings(const platform::SettingsStore& store, ProcessState& state);

// The first-run values. The queue length shown in the dialog is the
// capacity the run will get unless the person changes it.
void ApplyFirstRunDefaults(ProcessState& state);

// After the store (or the first-run dialog): a buffer size of 0 becomes 256,
// a queue length of 0 becomes 1000 (neither can still come from the store
// or the dialog, whose ranges exclude them), and the queue length shown
// from now on is the capacity of this run's queue.
void ApplyZeroGuards(ProcessState& state);

// Writes the six values in their order: "Port" as unsigned text, the other
// five as signed text; "Queue length" from the edited length, not from the
// running capacity. The settings beyond the six are written only when they
// differ from their defaults (and removed when they do not), so that a
// store of a run with the defaults reads as it always has. Returns false
// when the store could not be written.
bool SaveSettings(platform::SettingsStore& store, const ProcessState& state);

}  // namespace app
