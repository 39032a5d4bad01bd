/*
 * Copies a unit's workbook from the data folder's workbook folder to the desktop under the report
 * suffix, replacing any file already there, and answers null.
 */
#include "main/commands/export_to_desktop.hpp"

#include <string>

#include "main/commands/append_to_excel.hpp"
#include "main/commands/unit_name.hpp"
#include "platform/file_replace.hpp"
#include "platform/known_folders.hpp"

namespace tessarine::commands {

shell::InvokeResult export_to_desktop(std::string_view project_name) {
  // The name is checked before any folder is looked up or any path is built from it.
  if (!is_usable_unit_name(project_name)) return shell::InvokeResult::error(std::string(kInvalidUnitNameText));
  auto data_folder = platform::app_data_folder();
  if (!data_folder) return shell::InvokeResult::error(platform::kUnknownPath);
  std::string name(project_name);
  auto source = *data_folder / kWorkbookFolderName / (name + std::string(kWorkbookSuffix));
  auto desktop = platform::desktop_folder();
  if (!desktop) return shell::InvokeResult::error(platform::kUnknownPath);
  // The desktop folder is created when missing so the copy has a place to land; its failure text
  // is passed on.
  if (auto failed = platform::create_missing_folder(*desktop)) return shell::InvokeResult::error(std::move(*failed));
  auto target = *desktop / (name + std::string(kReportSuffix));
  if (auto failed = platform::copy_file_replacing(source, target)) {
    return shell::InvokeResult::error(std::move(*failed));
  }
  return shell::InvokeResult::value(nullptr);
}

}  // namespace tessarine::commands
