/*
 * Reports, as booleans "excel_installed" and "pdf_installed", whether the desktop has a default
 * program for spreadsheets and for PDF files.
 */
#include "main/commands/check_system_requirements.hpp"

#include "platform/file_associations.hpp"

namespace tessarine::commands {

shell::InvokeResult check_system_requirements() {
  bool excel = platform::has_default_application(platform::kSpreadsheetMimeType);
  bool pdf = platform::has_default_application(platform::kPdfMimeType);
  return shell::InvokeResult::value({{"excel_installed", excel}, {"pdf_installed", pdf}});
}

}  // namespace tessarine::commands
