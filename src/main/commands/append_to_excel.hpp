#pragma once
// append_to_excel: rebuilds a unit's workbook from the rows it is given.
// Despite the name nothing is appended: every call writes the whole file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "app_config.hpp"
#include "main/commands/json_reading.hpp"
#include "shell/invoke.hpp"

namespace tessarine::commands {

inline constexpr std::string_view kCellOutOfRangeText =
    "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
inline constexpr std::string_view kTextTooLongText = "String exceeds Excel's limit of 32,767 characters.";

// The folder of unit workbooks inside the data folder.
inline constexpr const char* kWorkbookFolderName = config::kWorkbookFolder;

// What writing a sheet needs to know before its first row: the columns,
// which objects repeat a key, and the first cell Excel would refuse.
struct SheetPlan;

// The plan of the sheet for the member "data", made while every value of it
// is checked as accepts_value (json_reading.hpp) checks it: a MemberCheck
// for "data", so the arguments' check and the planning walk the rows once.
// Null when a value is refused.
std::shared_ptr<const SheetPlan> checked_plan(simdjson::ondemand::value data);

// Writes <data folder>/<workbook folder>/<project_name>.xlsx from the member "data"
// of `args` and answers null, or fails with a text: the unit-name refusal,
// "unknown path", one of the two limit texts above, or an os error text. The
// previous file stays whole whenever the call fails, is refused or is killed.
// `args` is a document accepts_object (json_reading.hpp) has accepted, with
// the member places it noted, and `plan` the checked_plan of its "data" when
// that check made one; `data` is read once more to write it, or twice
// without a plan, each time from the document's start.
shell::InvokeResult append_to_excel(std::string_view project_name, simdjson::ondemand::document& args,
                                    const MemberPlaces& places, const SheetPlan* plan = nullptr);

// The workbook of the member "data" of `args` written over `target` (its
// folder must exist): one sheet "Sheet1" of text cells, a header row of the
// columns in order of first appearance (each object's keys in byte order; of
// keys repeated inside one object the last wins), then one row per element
// of an array `data`. Answers the failure text, or nothing.
std::optional<std::string> write_unit_workbook(const std::filesystem::path& target, simdjson::ondemand::document& args,
                                               const MemberPlaces& places, const SheetPlan* plan = nullptr);

}  // namespace tessarine::commands
