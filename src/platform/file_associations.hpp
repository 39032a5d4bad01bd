#pragma once
// Where Windows answers `cmd /c assoc .ext`, Linux asks the desktop's MIME
// associations: `xdg-mime query default TYPE` names the .desktop file of the
// default program, or prints nothing when there is none.

#include <string_view>

namespace tessarine::platform {

inline constexpr std::string_view kSpreadsheetMimeType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kPdfMimeType = "application/pdf";

// True when a default program is associated with `mime_type`; false when none
// is, or when xdg-mime cannot be started or read.
bool has_default_application(std::string_view mime_type);

}  // namespace tessarine::platform
