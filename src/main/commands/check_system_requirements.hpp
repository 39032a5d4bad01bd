#pragma once

#include "shell/invoke.hpp"

namespace tessarine::commands {

// Whether the desktop knows a program for spreadsheets and one for PDF
// files. Asks one after the other; never fails.
shell::InvokeResult check_system_requirements();

}  // namespace tessarine::commands
