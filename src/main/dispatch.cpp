#include "main/dispatch.hpp"

#include <array>
#include <functional>
#include <optional>

#include <simdjson.h>

#include "main/commands/append_to_excel.hpp"
#include "main/commands/check_system_requirements.hpp"
#include "main/commands/export_to_desktop.hpp"
#include "main/commands/open_file.hpp"
#include "main/commands/wide_numbers.hpp"
#include "shell/core.hpp"

namespace tessarine {
namespace {

static_assert(shell::kIpcBodySpare >= simdjson::SIMDJSON_PADDING,
              "the front ends' spare capacity must cover the parser's padding");

using simdjson::dom::element;
using simdjson::dom::element_type;

// The reader's words for what it found, in the style the page has always shown.
std::string describe(element v) {
  switch (v.type()) {
    case element_type::INT64:
      return "integer `" + std::to_string(int64_t(v)) + "`";
    case element_type::UINT64:
      return "integer `" + std::to_string(uint64_t(v)) + "`";
    case element_type::DOUBLE:
      return "floating point `" + simdjson::minify(v) + "`";
    case element_type::BOOL:
      return std::string("boolean `") + (bool(v) ? "true" : "false") + "`";
    case element_type::NULL_VALUE:
      return "null";
    case element_type::STRING:
      return "string " + simdjson::minify(v);
    case element_type::ARRAY:
      return "sequence";
    case element_type::OBJECT:
      return "map";
  }
  return "value";
}

// Reads the arguments of one command in table order; the first missing or
// mistyped one is the failure.
class ArgReader {
 public:
  // A `json` with SIMDJSON_PADDING of spare capacity (as the front ends hand
  // it over) is read in place; any other is first copied into a padded buffer.
  ArgReader(std::string_view command, const std::string& json) : command_(command) {
    auto doc = parser_.parse(json);
    if (doc.error() == simdjson::NUMBER_ERROR) {
      // Whole numbers past 64 bits, as JSON.stringify writes them: read them
      // as doubles rather than refuse the call.
      if (auto rewritten = commands::rewrite_wide_numbers(json)) doc = parser_.parse(*rewritten);
    }
    if (doc.error()) {
      parse_error_ = simdjson::error_message(doc.error());
      return;
    }
    if (!doc.value().is_object()) {
      parse_error_ = "invalid type: " + describe(doc.value()) + ", expected a map";
      return;
    }
    args_ = doc.value().get_object().value();
  }

  // A value of any JSON kind; only its absence fails.
  std::optional<element> any(std::string_view key) {
    if (failure_) return std::nullopt;
    if (parse_error_) {
      failure_ = invalid_args(key, command_, *parse_error_);
      return std::nullopt;
    }
    auto v = args_.at_key(key);
    if (v.error()) {
      failure_ = invalid_args(key, command_, "command " + std::string(command_) + " missing required key " + std::string(key));
      return std::nullopt;
    }
    return v.value();
  }

  std::optional<std::string_view> text(std::string_view key) {
    auto v = any(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      failure_ = invalid_args(key, command_, "invalid type: " + describe(*v) + ", expected a string");
      return std::nullopt;
    }
    return std::string_view(*v);
  }

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::string_view command_;
  simdjson::dom::parser parser_;
  simdjson::dom::object args_;
  std::optional<std::string> parse_error_;
  std::optional<std::string> failure_;
};

using Body = std::function<shell::InvokeResult(ArgReader&)>;

struct Command {
  std::string_view name;
  Body body;
};

// What a body answers when an argument failed; the reader's failure replaces it.
shell::InvokeResult unread() { return shell::InvokeResult::value(nullptr); }

const std::array<Command, 4> kCommands = {{
    {"append_to_excel",
     [](ArgReader& a) {
       auto project_name = a.text("projectName");
       auto data = a.any("data");
       return project_name && data ? commands::append_to_excel(*project_name, *data) : unread();
     }},
    {"export_to_desktop",
     [](ArgReader& a) {
       auto project_name = a.text("projectName");
       return project_name ? commands::export_to_desktop(*project_name) : unread();
     }},
    {"open_file",
     [](ArgReader& a) {
       auto path = a.text("path");
       return path ? commands::open_file(*path) : unread();
     }},
    {"check_system_requirements", [](ArgReader&) { return commands::check_system_requirements(); }},
}};

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

bool dispatch_command(std::string_view name, std::string args_json, shell::Respond respond, shell::TaskPool& pool) {
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    pool.post([&c, args = std::move(args_json), respond = std::move(respond)]() {
      ArgReader reader(c.name, args);
      shell::InvokeResult result = c.body(reader);
      respond(reader.failure() ? shell::InvokeResult::error(*reader.failure()) : std::move(result));
    });
    return true;
  }
  return false;
}

}  // namespace tessarine
