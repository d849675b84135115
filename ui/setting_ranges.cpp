/*
 * Builds the refusal text for a number outside its setting's range.
 */
#include "ui/setting_ranges.h"

namespace ui {

std::string SettingRange::RefusalText() const {
  return std::string(name) + " must be a number from " + std::to_string(minimum) + " to " +
         std::to_string(maximum) + ".";
}

}  // namespace ui
