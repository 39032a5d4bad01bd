#include "main/commands/append_to_excel.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include <xlsxwriter.h>

#include "main/commands/cell_text.hpp"
#include "main/commands/json_reading.hpp"
#include "main/commands/unit_name.hpp"
#include "platform/file_replace.hpp"
#include "platform/known_folders.hpp"
#include "platform/writer_scratch.hpp"
#include "platform/os_error.hpp"

namespace tessarine::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxRows = 1'048'576;
constexpr std::uint64_t kMaxColumns = 16'384;
constexpr std::size_t kMaxTextChars = 32'767;
constexpr std::uint32_t kNoColumn = UINT32_MAX;

std::size_t code_points(std::string_view text) {
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars;
}

// Excel counts the limit in characters (code points); a text of at most
// 32,767 bytes cannot exceed it, so most texts are never scanned.
bool exceeds_text_limit(std::string_view text) {
  return text.size() > kMaxTextChars && code_points(text) > kMaxTextChars;
}

// The writer's own test of one cell, made before anything is written:
// position first, then length, as the writer checks them. Empty texts leave
// no cell and are never tested.
const std::string_view* cell_failure(std::uint64_t row, std::uint64_t column, std::string_view text) {
  if (text.empty()) return nullptr;
  if (row >= kMaxRows || column >= kMaxColumns) return &kCellOutOfRangeText;
  if (exceeds_text_limit(text)) return &kTextTooLongText;
  return nullptr;
}

struct Field {
  std::string_view key;
  std::uint32_t column;
  bool key_escaped;
  std::string_view text;  // the cell's text; empty: no cell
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

  // `key` is kept: a view into the document text, or with `escaped` a text
  // in the parser's buffer, which the next pass overwrites, so it is copied.
  std::uint32_t add(std::string_view key, bool escaped) {
    if (escaped) key = owned_.emplace_back(key);
    auto column = static_cast<std::uint32_t>(names_.size());
    names_.push_back(key);
    map_.emplace(key, column);
    return column;
  }

  const std::vector<std::string_view>& names() const { return names_; }

  // The same columns for another pass, whose keys are views of its own.
  ColumnIndex for_next_pass() const {
    ColumnIndex next;
    next.names_ = names_;
    next.map_ = map_;
    return next;
  }

 private:
  std::deque<std::string> owned_;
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

// What reading one object's fields needs, kept between objects.
struct RowScratch {
  std::vector<Field> fields;
  std::vector<std::size_t> fresh;
  NumberTextBuffer number;
  std::deque<std::string> number_texts;
};

// Depths as accepts_value counts them: `data` is 1, its elements 2.
constexpr int kRowDepth = 2;
constexpr int kFieldDepth = 3;

// The text the planning checks need (whether it is empty, how long it is):
// texts as cell_text reads them; numbers and booleans, never empty nor near
// the limit, stand as a one-character text and are neither parsed nor
// formatted. With `check`, every other value is first checked as the
// arguments' check would (strings are checked by reading them).
simdjson::simdjson_result<std::string_view> planned_text(simdjson::ondemand::value value, bool check) {
  simdjson::ondemand::json_type type;
  if (auto error = value.type().get(type)) return error;
  if (type == simdjson::ondemand::json_type::string) return string_text(value);
  if (check && !accepts_value(value, kFieldDepth)) return simdjson::TAPE_ERROR;
  bool one_character = type == simdjson::ondemand::json_type::number || type == simdjson::ondemand::json_type::boolean;
  return std::string_view(one_character ? "0" : "");
}

// Reads `object`'s fields with their columns and cell texts into
// `s.fields`; while `planning`, keys not seen before become columns, in byte
// order, and texts are only what the checks need (planned_text, which
// checks each value with `check`). Otherwise texts are kept until the next
// object (number texts are copied out of the shared buffer). Sets `repeated`
// when a key occurs more than once in the object.
simdjson::error_code read_fields(simdjson::ondemand::object object, ColumnIndex& columns, ColumnMarks& marks,
                                 RowScratch& s, bool planning, bool check, bool& repeated) {
  s.fields.clear();
  s.fresh.clear();
  s.number_texts.clear();
  std::size_t position = 0;
  for (auto result : object) {
    simdjson::ondemand::field field;
    if (auto error = std::move(result).get(field)) return error;
    bool escaped = false;
    std::string_view key;
    if (auto error = key_text(field, escaped).get(key)) return error;
    std::string_view text;
    auto read = planning ? planned_text(field.value(), check) : cell_text(field.value(), s.number);
    if (auto error = std::move(read).get(text)) return error;
    std::uint32_t column = columns.find(position++, key);
    if (column == kNoColumn) {
      // Only the planning pass meets keys it has not seen.
      if (!planning) continue;
      s.fresh.push_back(s.fields.size());
    }
    if (!planning && text.data() == s.number.data()) text = s.number_texts.emplace_back(text);
    s.fields.push_back({key, column, escaped, text});
  }
  if (!s.fresh.empty() && planning) {
    auto& fields = s.fields;
    std::stable_sort(s.fresh.begin(), s.fresh.end(),
                     [&](std::size_t a, std::size_t b) { return fields[a].key < fields[b].key; });
    std::uint32_t column = kNoColumn;
    std::string_view last;
    for (std::size_t i = 0; i < s.fresh.size(); ++i) {
      Field& f = fields[s.fresh[i]];
      if (i == 0 || f.key != last) column = columns.add(f.key, f.key_escaped);
      f.column = column;
      last = f.key;
      columns.remember(s.fresh[i], f.key, column);
    }
  }
  marks.next();
  repeated = false;
  for (const Field& f : s.fields) repeated |= marks.mark(f.column);
  return simdjson::SUCCESS;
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

}  // namespace

// Everything the writing pass needs, found in one pass that writes nothing:
// the columns, which objects repeat a key, and the first cell the writer
// would reject, in the writer's order (header row, then rows in order, each
// row's cells in column order). Keys are views into the document's text.
struct SheetPlan {
  ColumnIndex columns;
  std::vector<bool> repeats_key;
  const std::string_view* failure = nullptr;
};

namespace {

// Plans the sheet of `rows`; with `check`, every value is checked as
// accepts_value checks it, and a value it refuses fails the planning.
simdjson::error_code plan_sheet(simdjson::ondemand::array rows, SheetPlan& plan, bool check) {
  ColumnMarks marks;
  RowScratch scratch;
  const std::string_view* header_failure = nullptr;
  const std::string_view* row_failure = nullptr;

  std::uint64_t row = 0;
  for (auto result : rows) {
    simdjson::ondemand::value item;
    if (auto error = std::move(result).get(item)) return error;
    ++row;
    plan.repeats_key.push_back(false);
    simdjson::ondemand::json_type type;
    if (auto error = item.type().get(type)) return error;
    if (type != simdjson::ondemand::json_type::object) {
      if (check && !accepts_value(item, kRowDepth)) return simdjson::TAPE_ERROR;
      continue;
    }
    simdjson::ondemand::object object;
    if (auto error = item.get_object().get(object)) return error;
    std::size_t columns_before = plan.columns.names().size();
    bool repeated = false;
    if (auto error = read_fields(object, plan.columns, marks, scratch, true, check, repeated)) return error;
    plan.repeats_key.back() = repeated;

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
    if (repeated) keep_last_of_each_column(scratch.fields, marks);
    std::uint32_t first_column = kNoColumn;
    for (const Field& f : scratch.fields) {
      if (f.column >= first_column) continue;
      if (const auto* failure = cell_failure(row, f.column, f.text)) {
        first_column = f.column;
        row_failure = failure;
      }
    }
  }
  plan.failure = header_failure != nullptr ? header_failure : row_failure;
  return simdjson::SUCCESS;
}

// Writes one non-empty cell text, escaped for the sheet's XML
// (escape_cell_text). The writer takes C strings, and texts read from the
// document have no NUL after them, so each is copied.
//
// The writer measures the text it is given against Excel's limit, escapes
// included, while Excel counts the characters the escapes stand for, which
// the planning pass has already checked. An escaped text the writer would
// refuse is therefore put in place of a one-character text the writer has
// accepted for the same cell: in constant-memory mode the cells of the row
// being written wait in `sheet->array` until the row is flushed, and the
// writer frees their texts with free().
lxw_error write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, std::string_view text,
                     std::string& scratch) {
  if (!escape_cell_text(text, scratch)) scratch.assign(text);
  if (scratch.size() <= kMaxTextChars || code_points(scratch) <= kMaxTextChars)
    return worksheet_write_string(sheet, row, column, scratch.c_str(), nullptr);
  lxw_error rc = worksheet_write_string(sheet, row, column, "_", nullptr);
  if (rc != LXW_NO_ERROR) return rc;
  lxw_cell* cell = sheet->array != nullptr ? sheet->array[column] : nullptr;
  if (cell == nullptr || cell->row_num != row || cell->col_num != column || cell->type != INLINE_STRING_CELL)
    return LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED;
  char* copy = static_cast<char*>(std::malloc(scratch.size() + 1));
  if (copy == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  std::memcpy(copy, scratch.c_str(), scratch.size() + 1);
  std::free(cell->u.string);
  cell->u.string = copy;
  return LXW_NO_ERROR;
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

std::string document_error(simdjson::error_code error) { return simdjson::error_message(error); }

std::optional<std::string> write_cells(lxw_worksheet* sheet, simdjson::ondemand::array rows, const SheetPlan& plan) {
  std::string scratch;
  const auto& names = plan.columns.names();
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (names[c].empty()) continue;
    lxw_error rc = write_text(sheet, 0, static_cast<lxw_col_t>(c), names[c], scratch);
    if (rc != LXW_NO_ERROR) return std::string(lxw_strerror(rc));
  }

  // The writing pass meets only keys the plan has seen, so it never adds.
  ColumnIndex columns = plan.columns.for_next_pass();
  ColumnMarks marks;
  RowScratch row_scratch;
  lxw_row_t row = 0;
  for (auto result : rows) {
    simdjson::ondemand::value item;
    if (auto error = std::move(result).get(item)) return document_error(error);
    ++row;
    simdjson::ondemand::json_type type;
    if (auto error = item.type().get(type)) return document_error(error);
    if (type != simdjson::ondemand::json_type::object) continue;
    simdjson::ondemand::object object;
    if (auto error = item.get_object().get(object)) return document_error(error);
    if (!plan.repeats_key[row - 1]) {
      // The common case, straight from the document to the writer.
      std::size_t position = 0;
      for (auto field_result : object) {
        simdjson::ondemand::field field;
        if (auto error = std::move(field_result).get(field)) return document_error(error);
        bool escaped = false;
        std::string_view key;
        if (auto error = key_text(field, escaped).get(key)) return document_error(error);
        std::uint32_t column = columns.find(position++, key);
        std::string_view text;
        if (auto error = cell_text(field.value(), row_scratch.number).get(text)) return document_error(error);
        if (text.empty() || column == kNoColumn) continue;
        lxw_error rc = write_text(sheet, row, static_cast<lxw_col_t>(column), text, scratch);
        if (rc != LXW_NO_ERROR) return std::string(lxw_strerror(rc));
      }
      continue;
    }
    bool repeated = false;
    if (auto error = read_fields(object, columns, marks, row_scratch, false, false, repeated))
      return document_error(error);
    keep_last_of_each_column(row_scratch.fields, marks);
    for (const Field& f : row_scratch.fields) {
      if (f.text.empty()) continue;
      lxw_error rc = write_text(sheet, row, static_cast<lxw_col_t>(f.column), f.text, scratch);
      if (rc != LXW_NO_ERROR) return std::string(lxw_strerror(rc));
    }
  }
  return std::nullopt;
}

// The rows of the member "data" of `args`, read from the document's start;
// nothing in `rows` when `data` is not an array.
simdjson::error_code find_rows(simdjson::ondemand::document& args, const MemberPlaces& places,
                               std::optional<simdjson::ondemand::array>& rows) {
  rows.reset();
  simdjson::ondemand::value data;
  if (auto error = member(args, places, "data").get(data)) return error;
  simdjson::ondemand::json_type type;
  if (auto error = data.type().get(type)) return error;
  if (type != simdjson::ondemand::json_type::array) return simdjson::SUCCESS;
  simdjson::ondemand::array array;
  if (auto error = data.get_array().get(array)) return error;
  rows = array;
  return simdjson::SUCCESS;
}

}  // namespace

std::shared_ptr<const SheetPlan> checked_plan(simdjson::ondemand::value data) {
  auto plan = std::make_shared<SheetPlan>();
  simdjson::ondemand::json_type type;
  if (data.type().get(type) != simdjson::SUCCESS) return nullptr;
  if (type != simdjson::ondemand::json_type::array) return accepts_value(data, 1) ? plan : nullptr;
  simdjson::ondemand::array rows;
  if (data.get_array().get(rows) != simdjson::SUCCESS) return nullptr;
  if (plan_sheet(rows, *plan, true) != simdjson::SUCCESS) return nullptr;
  return plan;
}

std::optional<std::string> write_unit_workbook(const fs::path& target, simdjson::ondemand::document& args,
                                               const MemberPlaces& places, const SheetPlan* given_plan) {
  std::optional<simdjson::ondemand::array> rows;
  SheetPlan own_plan;
  if (given_plan == nullptr) {
    if (auto error = find_rows(args, places, rows)) return document_error(error);
    if (rows) {
      if (auto error = plan_sheet(*rows, own_plan, false)) return document_error(error);
    }
  }
  const SheetPlan& plan = given_plan != nullptr ? *given_plan : own_plan;
  if (plan.failure != nullptr) return std::string(*plan.failure);
  bool has_rows = !plan.repeats_key.empty();

  if (auto refused = platform::check_replaceable(target)) return refused;
  platform::PendingReplacement file(target);
  if (auto failed = file.open()) return failed;

  // Constant memory: rows go straight to a temporary sheet file (kept on the
  // workbook's disk, in a scratch folder beside the workbook's folder, rather
  // than in a possibly memory-backed /tmp), and texts are stored inline,
  // which is what keeps a large rebuild cheap. A write that fails gives back
  // every file the writer held (see WriterScratch).
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  platform::WriterScratch scratch(folder.has_parent_path() ? folder.parent_path() : folder);
  if (!scratch.ok()) return scratch.error();
  std::string tmpdir = scratch.path();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  std::string writer_path = file.writer_path();
  // Runs once the writer has let go of the workbook, whatever way that went,
  // and before the output gets its name (until then only this call can open it).
  struct ReleaseWhenDone {
    platform::WriterScratch& scratch;
    int output;
    bool done = false;
    void now() {
      if (!done) scratch.release(output);
      done = true;
    }
    ~ReleaseWhenDone() { now(); }
  } release{scratch, file.fd()};
  WorkbookCloser workbook{workbook_new_opt(writer_path.c_str(), &options)};
  if (workbook.workbook == nullptr) return std::string(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.workbook, nullptr);
  if (sheet == nullptr) return std::string(lxw_strerror(LXW_ERROR_CREATING_TMPFILE));

  if (has_rows) {
    if (auto error = find_rows(args, places, rows)) return document_error(error);
    if (auto failed = write_cells(sheet, *rows, plan)) return failed;
  }

  errno = 0;
  lxw_error rc = workbook_close(workbook.workbook);
  int saved_errno = errno;
  workbook.workbook = nullptr;
  release.now();
  if (rc != LXW_NO_ERROR) return writer_error(rc, saved_errno);
  return file.commit();
}

shell::InvokeResult append_to_excel(std::string_view project_name, simdjson::ondemand::document& args,
                                    const MemberPlaces& places, const SheetPlan* plan) {
  if (!is_usable_unit_name(project_name)) return shell::InvokeResult::error(std::string(kInvalidUnitNameText));
  auto data_folder = platform::app_data_folder();
  if (!data_folder) return shell::InvokeResult::error(platform::kUnknownPath);
  fs::path folder = *data_folder / kWorkbookFolderName;
  if (int err = platform::create_data_folder(*data_folder, kWorkbookFolderName)) {
    return shell::InvokeResult::error(platform::os_error_text(err));
  }

  fs::path target = folder / (std::string(project_name) + std::string(kWorkbookSuffix));
  if (auto failed = write_unit_workbook(target, args, places, plan))
    return shell::InvokeResult::error(std::move(*failed));
  return shell::InvokeResult::value(nullptr);
}

}  // namespace tessarine::commands
