/*
 * Reports every malformed setting, one line each, rather than stopping at the first.
 */
#include "settings_check.h"

#include "core/settings.h"
#include "usage.h"

namespace fw::command {

int RefuseInvalidSettings() {
  const Settings settings = ReadSettings();
  if (settings.problems.empty()) return -1;
  for (const SettingProblem& problem : settings.problems) PrintError(problem.Text());
  return 2;
}

}  // namespace fw::command
