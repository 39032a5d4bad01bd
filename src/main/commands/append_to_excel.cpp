#include "main/commands/append_to_excel.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <xlsxwriter.h>

#include "main/commands/cell_text.hpp"
#include "main/commands/unit_name.hpp"
#include "platform/file_replace.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"

namespace tessarine::commands {
namespace {

namespace fs = std::filesystem;
using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr std::uint64_t kMaxRows = 1'048'576;
constexpr std::uint64_t kMaxColumns = 16'384;
constexpr std::size_t kMaxTextChars = 32'767;
constexpr std::uint32_t kNoColumn = UINT32_MAX;

// Excel counts the limit in characters (code points); a text of at most
// 32,767 bytes cannot exceed it, so most texts are never scanned.
bool exceeds_text_limit(std::string_view text) {
  if (text.size() <= kMaxTextChars) return false;
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars > kMaxTextChars;
}

// Whether a cell with this text is written at all: empty texts leave no cell
// and are never tested against the limits.
bool writes_cell(element value) {
  switch (value.type()) {
    case element_type::STRING:
      return value.get_string().value_unsafe().size() != 0;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
    case element_type::BOOL:
      return true;
    default:
      return false;
  }
}

// The writer's own test of one written cell, made before anything is written:
// position first, then length, as the writer checks them.
const std::string_view* cell_failure(std::uint64_t row, std::uint64_t column, element value) {
  if (!writes_cell(value)) return nullptr;
  if (row >= kMaxRows || column >= kMaxColumns) return &kCellOutOfRangeText;
  if (value.type() == element_type::STRING && exceeds_text_limit(value.get_string().value_unsafe())) {
    return &kTextTooLongText;
  }
  return nullptr;
}

struct Field {
  std::string_view key;
  std::uint32_t column;
  element value;
};

// Key -> column. Rows of one RowSet nearly always repeat the previous row's
// key sequence, so each key is first compared with the key at the same place
// in the previous object and only hashed when that differs.
class ColumnIndex {
 public:
  std::uint32_t find(std::size_t position, std::string_view key) {
    if (position < previous_.size() && previous_[position].first == key) {
      return previous_[position].second;
    }
    auto it = map_.find(key);
    std::uint32_t column = it == map_.end() ? kNoColumn : it->second;
    remember(position, key, column);
    return column;
  }

  void remember(std::size_t position, std::string_view key, std::uint32_t column) {
    if (column == kNoColumn) return;
    if (position >= previous_.size()) previous_.resize(position + 1);
    previous_[position] = {key, column};
  }

  std::uint32_t add(std::string_view key) {
    auto column = static_cast<std::uint32_t>(names_.size());
    names_.push_back(key);
    map_.emplace(key, column);
    return column;
  }

  const std::vector<std::string_view>& names() const { return names_; }

 private:
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::uint32_t> map_;
  std::vector<std::pair<std::string_view, std::uint32_t>> previous_;
};

// Per-column generation marks: tells within one object whether a column has
// been seen already, without clearing anything between objects.
class ColumnMarks {
 public:
  void next() { ++generation_; }
  // True when `column` was already marked in this generation.
  bool mark(std::uint32_t column) {
    if (column >= marks_.size()) marks_.resize(std::max<std::size_t>(column + 1, marks_.size() * 2), 0);
    bool seen = marks_[column] == generation_;
    marks_[column] = generation_;
    return seen;
  }

 private:
  std::vector<std::uint64_t> marks_;
  std::uint64_t generation_ = 0;
};

// Reads `object`'s fields with their columns into `fields`; with
// `add_new_keys`, keys not seen before become columns, in byte order.
// Answers whether a key occurs more than once in the object.
bool read_fields(simdjson::dom::object object, ColumnIndex& columns, ColumnMarks& marks, std::vector<Field>& fields,
                 bool add_new_keys, std::vector<std::size_t>& fresh) {
  fields.clear();
  fresh.clear();
  std::size_t position = 0;
  for (auto [key, value] : object) {
    std::uint32_t column = columns.find(position++, key);
    if (column == kNoColumn) {
      // Only the planning pass meets keys it has not seen.
      if (!add_new_keys) continue;
      fresh.push_back(fields.size());
    }
    fields.push_back({key, column, value});
  }
  if (!fresh.empty() && add_new_keys) {
    std::stable_sort(fresh.begin(), fresh.end(),
                     [&](std::size_t a, std::size_t b) { return fields[a].key < fields[b].key; });
    std::uint32_t column = kNoColumn;
    std::string_view last;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      Field& f = fields[fresh[i]];
      if (i == 0 || f.key != last) column = columns.add(f.key);
      f.column = column;
      last = f.key;
      columns.remember(fresh[i], f.key, column);
    }
  }
  marks.next();
  bool repeated = false;
  for (const Field& f : fields) repeated |= marks.mark(f.column);
  return repeated;
}

// Of keys repeated inside one object the last one wins, as in a JSON object
// map: drops every field that a later field of the same column overrides.
void keep_last_of_each_column(std::vector<Field>& fields, ColumnMarks& marks) {
  marks.next();
  std::vector<Field> kept;
  kept.reserve(fields.size());
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (!marks.mark(it->column)) kept.push_back(*it);
  }
  fields.assign(kept.rbegin(), kept.rend());
}

// Everything the writing pass needs, found in one pass that writes nothing:
// the columns, which objects repeat a key, and the first cell the writer
// would reject, in the writer's order (header row, then rows in order, each
// row's cells in column order).
struct SheetPlan {
  ColumnIndex columns;
  std::vector<bool> repeats_key;
  const std::string_view* failure = nullptr;
};

void plan_sheet(simdjson::dom::array rows, SheetPlan& plan) {
  ColumnMarks marks;
  std::vector<Field> fields;
  std::vector<std::size_t> fresh;
  const std::string_view* header_failure = nullptr;
  const std::string_view* row_failure = nullptr;
  plan.repeats_key.assign(rows.size(), false);

  std::uint64_t row = 0;
  for (element item : rows) {
    ++row;
    if (item.type() != element_type::OBJECT) continue;
    std::size_t columns_before = plan.columns.names().size();
    bool repeated = read_fields(item.get_object().value_unsafe(), plan.columns, marks, fields, true, fresh);
    plan.repeats_key[row - 1] = repeated;

    // New columns extend the header row; the first failing header cell is
    // the one with the lowest column, and columns only grow.
    const auto& names = plan.columns.names();
    for (std::size_t c = columns_before; c < names.size() && header_failure == nullptr; ++c) {
      if (names[c].empty()) continue;
      if (c >= kMaxColumns)
        header_failure = &kCellOutOfRangeText;
      else if (exceeds_text_limit(names[c]))
        header_failure = &kTextTooLongText;
    }

    if (row_failure != nullptr) continue;
    if (repeated) keep_last_of_each_column(fields, marks);
    std::uint32_t first_column = kNoColumn;
    for (const Field& f : fields) {
      if (f.column >= first_column) continue;
      if (const auto* failure = cell_failure(row, f.column, f.value)) {
        first_column = f.column;
        row_failure = failure;
      }
    }
  }
  plan.failure = header_failure != nullptr ? header_failure : row_failure;
}

// The writer takes C strings. Texts from the document and number texts are
// already NUL-terminated; a text holding U+0000 is given the writer's own
// escape for control characters ("_x0000_") instead of being cut short.
const char* c_text(std::string_view text, std::string& scratch) {
  if (std::memchr(text.data(), '\0', text.size()) == nullptr) return text.data();
  scratch.clear();
  for (char c : text) {
    if (c == '\0')
      scratch += "_x0000_";
    else
      scratch += c;
  }
  return scratch.c_str();
}

struct WorkbookCloser {
  lxw_workbook* workbook;
  ~WorkbookCloser() {
    // workbook_close frees the workbook whatever it answers; a workbook left
    // open here is one whose file is never committed.
    if (workbook != nullptr) workbook_close(workbook);
  }
};

std::string writer_error(lxw_error rc, int saved_errno) {
  switch (rc) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_CLOSE:
      if (saved_errno != 0) return platform::os_error_text(saved_errno);
      break;
    default:
      break;
  }
  return lxw_strerror(rc);
}

std::optional<std::string> write_cells(lxw_worksheet* sheet, simdjson::dom::array rows, const SheetPlan& plan) {
  std::string scratch;
  const auto& names = plan.columns.names();
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (names[c].empty()) continue;
    lxw_error rc = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), c_text(names[c], scratch), nullptr);
    if (rc != LXW_NO_ERROR) return std::string(lxw_strerror(rc));
  }

  // The writing pass meets only keys the plan has seen, so it never adds.
  ColumnIndex columns = plan.columns;
  ColumnMarks marks;
  std::vector<Field> fields;
  std::vector<std::size_t> fresh;
  NumberTextBuffer number;
  lxw_row_t row = 0;
  for (element item : rows) {
    ++row;
    if (item.type() != element_type::OBJECT) continue;
    auto object = item.get_object().value_unsafe();
    if (!plan.repeats_key[row - 1]) {
      // The common case, straight from the document to the writer.
      std::size_t position = 0;
      for (auto [key, value] : object) {
        std::uint32_t column = columns.find(position++, key);
        std::string_view text = cell_text(value, number);
        if (text.empty() || column == kNoColumn) continue;
        lxw_error rc =
            worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), c_text(text, scratch), nullptr);
        if (rc != LXW_NO_ERROR) return std::string(lxw_strerror(rc));
      }
      continue;
    }
    read_fields(object, columns, marks, fields, false, fresh);
    keep_last_of_each_column(fields, marks);
    for (const Field& f : fields) {
      std::string_view text = cell_text(f.value, number);
      if (text.empty()) continue;
      lxw_error rc =
          worksheet_write_string(sheet, row, static_cast<lxw_col_t>(f.column), c_text(text, scratch), nullptr);
      if (rc != LXW_NO_ERROR) return std::string(lxw_strerror(rc));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_unit_workbook(const fs::path& target, element data) {
  SheetPlan plan;
  simdjson::dom::array rows;
  bool has_rows =
      data.type() == element_type::ARRAY && data.get_array().get(rows) == simdjson::SUCCESS && rows.size() > 0;
  if (has_rows) {
    plan_sheet(rows, plan);
    if (plan.failure != nullptr) return std::string(*plan.failure);
  }

  if (auto refused = platform::check_replaceable(target)) return refused;
  platform::PendingReplacement file(target);
  if (auto failed = file.open()) return failed;

  // Constant memory: rows go straight to a temporary sheet file (kept in the
  // workbook's folder rather than a possibly memory-backed /tmp), and texts
  // are stored inline, which is what keeps a large rebuild cheap.
  std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = folder.data();
  std::string writer_path = file.writer_path();
  WorkbookCloser workbook{workbook_new_opt(writer_path.c_str(), &options)};
  if (workbook.workbook == nullptr) return std::string(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.workbook, nullptr);
  if (sheet == nullptr) return std::string(lxw_strerror(LXW_ERROR_CREATING_TMPFILE));

  if (has_rows) {
    if (auto failed = write_cells(sheet, rows, plan)) return failed;
  }

  errno = 0;
  lxw_error rc = workbook_close(workbook.workbook);
  int saved_errno = errno;
  workbook.workbook = nullptr;
  if (rc != LXW_NO_ERROR) return writer_error(rc, saved_errno);
  return file.commit();
}

shell::InvokeResult append_to_excel(std::string_view project_name, element data) {
  if (!is_usable_unit_name(project_name)) return shell::InvokeResult::error(std::string(kInvalidUnitNameText));
  auto data_folder = platform::app_data_folder();
  if (!data_folder) return shell::InvokeResult::error(platform::kUnknownPath);
  fs::path folder = *data_folder / kWorkbookFolderName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return shell::InvokeResult::error(platform::os_error_text(ec));

  fs::path target = folder / (std::string(project_name) + ".xlsx");
  if (auto failed = write_unit_workbook(target, data)) return shell::InvokeResult::error(std::move(*failed));
  return shell::InvokeResult::value(nullptr);
}

}  // namespace tessarine::commands
