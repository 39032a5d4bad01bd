// One worker of the workbook benchmark; run_workbook_bench.py starts one
// process per way of writing, so each one's peak memory is its own.
//
//   workbook_bench generate ARGS.json       the arguments of one rebuild call
//   workbook_bench dispatch ARGS.json HOME  through dispatch_command, as the host runs it
//   workbook_bench command  ARGS.json HOME  the dispatcher's check + append_to_excel, fresh parser
//   workbook_bench warm     ARGS.json HOME  the same, second call on a reused parser
//   workbook_bench floor    ARGS.json OUT.xlsx  read + one parse + libxlsxwriter, nothing more
//
// Each timed mode prints {"seconds": S} for its timed part, from opening the
// JSON file to the closed workbook, as the Python writers are timed.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <simdjson.h>
#include <xlsxwriter.h>
#include <nlohmann/json.hpp>

#include "main/commands/append_to_excel.hpp"
#include "main/commands/cell_text.hpp"
#include "main/commands/json_reading.hpp"
#include "main/dispatch.hpp"
#include "shell/core.hpp"
#include "shell/task_pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tessarine::commands::number_text;
using tessarine::commands::NumberTextBuffer;

constexpr int kRows = 100'000;
constexpr const char* kUnit = "Bench Unit";
const char* const kKeys[10] = {"Invoice Number", "Invoice Date", "Vendor",   "Description", "Quantity",
                               "Unit Price",     "Amount",       "Tax Rate", "Currency",    "Payment Terms"};
const char* const kVendors[5] = {"Acme Industrial Supplies Pvt Ltd", "Northwind Traders", "Globex Corporation",
                                 "Initech Office Solutions", "Umbrella Logistics & Freight"};
const char* const kItems[4] = {"Steel fasteners, M8 x 40 mm, zinc plated", "Printer paper A4 80gsm (box of 5 reams)",
                               "Freight charges: Mumbai to Pune", "Annual maintenance contract, Q3"};

// One row of the benchmark's data; the same rows in every way of writing.
struct Row {
  std::string texts[6];  // the six text columns
  long long quantity;
  double unit_price, amount, tax_rate;
};

Row make_row(int r) {
  Row row;
  char buf[64];
  std::snprintf(buf, sizeof buf, "INV-%07d", r);
  row.texts[0] = buf;
  std::snprintf(buf, sizeof buf, "2024-%02d-%02d", 1 + r % 12, 1 + r % 28);
  row.texts[1] = buf;
  row.texts[2] = kVendors[r % 5];
  row.texts[3] = kItems[r % 4];
  row.texts[4] = "INR";
  row.texts[5] = r % 3 == 0 ? "Net 30" : "Due on receipt";
  row.quantity = 1 + r % 250;
  row.unit_price = 10.25 + (r % 1000) * 1.5;
  row.amount = static_cast<double>(row.quantity) * row.unit_price;
  row.tax_rate = r % 2 ? 0.18 : 0.05;
  return row;
}

std::string read_file(const char* path, std::size_t padding) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  std::string s;
  s.reserve(size + padding);
  s.resize(size);
  in.read(s.data(), static_cast<std::streamsize>(size));
  return s;
}

// The process's CPU time (all threads), which a busy machine inflates far
// less than the time on the clock.
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Start {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_seconds();
};

void print_seconds(const Start& start) {
  std::printf("{\"seconds\": %.6f, \"cpu_seconds\": %.6f}\n",
              std::chrono::duration<double>(Clock::now() - start.wall).count(), cpu_seconds() - start.cpu);
}

int generate(const char* out_path) {
  std::FILE* out = std::fopen(out_path, "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "{\"projectName\":\"%s\",\"data\":[", kUnit);
  for (int r = 0; r < kRows; ++r) {
    Row row = make_row(r);
    // Key order of a model's answer, not sorted: the command sorts.
    nlohmann::ordered_json o;
    o[kKeys[0]] = row.texts[0];
    o[kKeys[1]] = row.texts[1];
    o[kKeys[2]] = row.texts[2];
    o[kKeys[3]] = row.texts[3];
    o[kKeys[4]] = row.quantity;
    o[kKeys[5]] = row.unit_price;
    o[kKeys[6]] = row.amount;
    o[kKeys[7]] = row.tax_rate;
    o[kKeys[8]] = row.texts[4];
    o[kKeys[9]] = row.texts[5];
    std::string text = o.dump();
    std::fprintf(out, "%s%s", r ? "," : "", text.c_str());
  }
  std::fputs("]}", out);
  return std::fclose(out) == 0 ? 0 : 1;
}

int dispatch(const char* args_path, const char* data_home) {
  ::setenv("XDG_DATA_HOME", data_home, 1);
  tessarine::shell::TaskPool pool(1);
  Start start;
  // The text as a front end hands it over, with its spare capacity.
  std::string text = read_file(args_path, tessarine::shell::kIpcBodySpare);
  std::promise<tessarine::shell::InvokeResult> answer;
  tessarine::dispatch_command(
      "append_to_excel", std::move(text), [&](tessarine::shell::InvokeResult r) { answer.set_value(std::move(r)); },
      pool);
  auto result = answer.get_future().get();
  if (result.is_error()) {
    std::fprintf(stderr, "%s\n", result.error_text().c_str());
    return 1;
  }
  print_seconds(start);
  return 0;
}

// The dispatcher's reading without the dispatcher: the same check, which
// plans the sheet of "data" on the way.
bool parse_and_append(simdjson::ondemand::parser& parser, const std::string& text) {
  simdjson::ondemand::document args;
  tessarine::commands::MemberPlaces places;
  std::shared_ptr<const tessarine::commands::SheetPlan> plan;
  tessarine::commands::MemberCheck plan_data{"data", [&](simdjson::ondemand::value data) {
                                               plan = tessarine::commands::checked_plan(data);
                                               return plan != nullptr;
                                             }};
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(args) !=
          simdjson::SUCCESS ||
      !tessarine::commands::accepts_object(args, places, &plan_data))
    return false;
  simdjson::ondemand::value name_value;
  std::string_view name;
  if (tessarine::commands::member(args, places, "projectName").get(name_value) != simdjson::SUCCESS ||
      tessarine::commands::string_text(name_value).get(name) != simdjson::SUCCESS)
    return false;
  std::string owned_name(name);
  auto result = tessarine::commands::append_to_excel(owned_name, args, places, plan.get());
  if (result.is_error()) std::fprintf(stderr, "%s\n", result.error_text().c_str());
  return !result.is_error();
}

int command(const char* args_path, const char* data_home, bool warm) {
  ::setenv("XDG_DATA_HOME", data_home, 1);
  simdjson::ondemand::parser parser;
  if (warm && !parse_and_append(parser, read_file(args_path, simdjson::SIMDJSON_PADDING))) return 1;
  Start start;
  // With simdjson's padding to spare, so the parser needs no copy.
  if (!parse_and_append(parser, read_file(args_path, simdjson::SIMDJSON_PADDING))) return 1;
  print_seconds(start);
  return 0;
}

// The least any writer must do with the same call: read the JSON file,
// parse it once as it writes (simdjson On-Demand, every value read once,
// texts without an escape in place) and write the same cells with libxlsxwriter in constant-memory
// mode. It knows what no real writer can: the columns, and that every row
// holds its keys in the order generate() wrote them, so a field's column is
// its place in the row, and no key is read.
int floor(const char* args_path, const char* out_path) {
  Start start;
  std::string text = read_file(args_path, simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  simdjson::ondemand::array rows;
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(doc) !=
          simdjson::SUCCESS ||
      doc["data"].get_array().get(rows) != simdjson::SUCCESS)
    return 1;
  std::vector<std::string> header(std::begin(kKeys), std::end(kKeys));
  std::sort(header.begin(), header.end());
  std::vector<lxw_col_t> column_at;
  for (const char* key : kKeys) {
    column_at.push_back(static_cast<lxw_col_t>(std::find(header.begin(), header.end(), key) - header.begin()));
  }

  // Its temporary files where the command keeps its own: beside the workbook.
  std::string folder = std::filesystem::path(out_path).parent_path().string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = folder.data();
  lxw_workbook* wb = workbook_new_opt(out_path, &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (lxw_col_t c = 0; c < header.size(); ++c) worksheet_write_string(ws, 0, c, header[c].c_str(), nullptr);
  NumberTextBuffer buf;
  std::string cell;  // the writer takes C strings; the parser's texts end in none
  lxw_row_t r = 0;
  for (auto item : rows) {
    simdjson::ondemand::object row;
    if (std::move(item).get_object().get(row) != simdjson::SUCCESS) return 1;
    ++r;
    std::size_t place = 0;
    for (auto member : row) {
      simdjson::ondemand::field field;
      simdjson::ondemand::json_type type;
      if (std::move(member).get(field) != simdjson::SUCCESS || field.value().type().get(type) != simdjson::SUCCESS)
        return 1;
      if (type == simdjson::ondemand::json_type::string) {
        // In place when the text holds no escape, as the command reads it.
        std::string_view value;
        if (tessarine::commands::string_text(field.value()).get(value) != simdjson::SUCCESS) return 1;
        cell.assign(value);
      } else {
        simdjson::ondemand::number number;
        if (field.value().get_number().get(number) != simdjson::SUCCESS) return 1;
        cell.assign(number.is_int64() ? number_text(number.get_int64(), buf) : number_text(number.get_double(), buf));
      }
      worksheet_write_string(ws, r, column_at[place++], cell.c_str(), nullptr);
    }
  }
  if (workbook_close(wb) != LXW_NO_ERROR) return 1;
  print_seconds(start);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) return generate(argv[2]);
  if (mode == "dispatch" && argc == 4) return dispatch(argv[2], argv[3]);
  if (mode == "command" && argc == 4) return command(argv[2], argv[3], false);
  if (mode == "warm" && argc == 4) return command(argv[2], argv[3], true);
  if (mode == "floor" && argc == 4) return floor(argv[2], argv[3]);
  std::cerr << "usage: workbook_bench generate ARGS.json | dispatch ARGS.json DATA_HOME | "
               "command|warm ARGS.json DATA_HOME | floor ARGS.json OUT.xlsx\n";
  return 2;
}
