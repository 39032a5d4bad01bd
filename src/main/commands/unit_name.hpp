#pragma once
// A unit's name becomes part of file names (its workbook, its desktop report),
// so it must be a name that Windows would also accept as a file name.

#include <cstddef>
#include <string_view>

namespace tessarine::commands {

// What a unit's name becomes in file names: its workbook and, the longer
// one, its desktop report.
inline constexpr std::string_view kWorkbookSuffix = ".xlsx";
inline constexpr std::string_view kReportSuffix = "_Report.xlsx";

// The longest file name the file systems we write to take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The refusal of both workbook commands for a name that fails the check.
inline constexpr std::string_view kInvalidUnitNameText = "Invalid unit name: it cannot be used as a file name.";

// True when `name`, exactly as received (not trimmed), can be used as a file
// name: not empty, none of < > : " / \ | ? * nor U+0000..U+001F, not made
// of dots alone, and short enough that the report's file name (the name and
// kReportSuffix) holds at most kMaxFileNameBytes bytes of UTF-8.
bool is_usable_unit_name(std::string_view name);

}  // namespace tessarine::commands
