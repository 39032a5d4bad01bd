#pragma once
// export_to_desktop: a copy of a unit's workbook on the user's desktop.

#include <string_view>

#include "shell/invoke.hpp"

namespace tessarine::commands {

// Copies <data folder>/<workbook folder>/<project_name>.xlsx byte for byte to
// <desktop>/<project_name>_Report.xlsx, replacing an older report, and
// answers null. A missing desktop folder is created first, with its parents.
// Fails with the unit-name refusal, "unknown path", or the os error text (a
// unit without a workbook: "... (os error 2)").
shell::InvokeResult export_to_desktop(std::string_view project_name);

}  // namespace tessarine::commands
