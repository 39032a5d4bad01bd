#pragma once
// A unit's name becomes part of file names (its workbook, its desktop report),
// so it must be a name that Windows would also accept as a file name.

#include <string_view>

namespace tessarine::commands {

// The refusal of both workbook commands for a name that fails the check.
inline constexpr std::string_view kInvalidUnitNameText = "Invalid unit name: it cannot be used as a file name.";

// True when `name`, exactly as received (not trimmed), can be used as a file
// name: not empty, none of < > : " / \ | ? * nor U+0000..U+001F, and not made
// of dots alone.
bool is_usable_unit_name(std::string_view name);

}  // namespace tessarine::commands
