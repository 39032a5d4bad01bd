#include "main/dispatch.hpp"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <simdjson.h>

#include "main/commands/append_to_excel.hpp"
#include "main/commands/check_system_requirements.hpp"
#include "main/commands/export_to_desktop.hpp"
#include "main/commands/json_reading.hpp"
#include "main/commands/open_file.hpp"
#include "shell/call_arguments.hpp"
#include "shell/call_failure.hpp"
#include "shell/core.hpp"

namespace tessarine {
namespace {

using shell::invalid_args;
using shell::missing_key_reason;
using shell::unreadable_args;

static_assert(shell::kIpcBodySpare >= simdjson::SIMDJSON_PADDING,
              "the front ends' spare capacity must cover the parser's padding");

using simdjson::dom::element;

// The reader's words (shell::describe_found) for a value read On-Demand: a
// container by its kind, a scalar by the DOM parser's reading of its own
// text, so the commands and the plugins say the same. A value that cannot
// be read has the table's word for no kind.
std::string describe(simdjson::ondemand::value v) {
  const nlohmann::json unreadable(nlohmann::json::value_t::discarded);
  simdjson::ondemand::json_type type;
  if (v.type().get(type) != simdjson::SUCCESS) return shell::describe_found(unreadable);
  if (type == simdjson::ondemand::json_type::object) return shell::describe_found(nlohmann::json::object());
  if (type == simdjson::ondemand::json_type::array) return shell::describe_found(nlohmann::json::array());
  simdjson::dom::parser parser;
  element scalar;
  if (parser.parse(simdjson::padded_string(v.raw_json_token())).get(scalar) != simdjson::SUCCESS)
    return shell::describe_found(unreadable);
  return shell::describe_found(scalar);
}

// Reads the arguments of one command in table order; the first missing or
// mistyped one is the failure.
//
// The text is read On-Demand, which keeps no copy of the document: one walk
// over every value first, so a call is refused for any fault anywhere before
// anything is done, as the DOM parser refuses it. Whatever that walk does not
// accept goes to the DOM parser, whose words are the failure's.
class ArgReader {
 public:
  // A `json` with SIMDJSON_PADDING of spare capacity (as the front ends hand
  // it over) is read in place; any other is first copied into a padded
  // buffer. Lone surrogate escapes in `json` are replaced in place.
  // With `plans_data`, the member "data" is checked by planning its sheet
  // (commands::checked_plan), so the rows are walked once for both.
  ArgReader(std::string_view command, std::string& json, bool plans_data) : command_(command) {
    if (plans_data) {
      data_check_.emplace(commands::MemberCheck{"data", [this](simdjson::ondemand::value data) {
                                                  data_plan_ = commands::checked_plan(data);
                                                  return data_plan_ != nullptr;
                                                }});
    }
    if (read(json)) return;
    if (commands::replace_lone_surrogates(json) && read(json)) return;
    // Where the walk stopped, for a text the DOM parser refuses too.
    std::optional<std::string> failed_at = doc_error_ ? std::nullopt : places_.failed_at();
    shell::ArgumentText dom(json);
    if (dom.error()) {
      // Named by the member where reading failed, or by none when the fault
      // lies outside every member (text after the object, a missing comma).
      unreadable_ = failed_at ? invalid_args(*failed_at, command_, *dom.error()) : unreadable_args(command_, *dom.error());
      return;
    }
    if (!dom.root().is_object()) {
      not_a_map_ = "invalid type: " + shell::describe_found(dom.root()) + ", expected a map";
      return;
    }
    // The DOM parser accepted what the walk did not (re-written numbers,
    // depths the walk leaves to it): that text is the one read, and the
    // command plans its rows itself.
    data_plan_.reset();
    if (dom.rewritten()) {
      padded_ = simdjson::padded_string(*dom.rewritten());
      doc_error_ = parser_.iterate(padded_).get(doc_);
    } else {
      iterate(json);
    }
    if (doc_error_ || !commands::note_places(doc_, places_)) {
      unreadable_ = unreadable_args(command_, simdjson::error_message(doc_error_ ? doc_error_ : simdjson::TAPE_ERROR));
    }
  }

  // Whether the argument is there, whatever its kind; only its absence fails.
  bool any(std::string_view key) {
    simdjson::ondemand::value v;
    return find(key, v);
  }

  std::optional<std::string_view> text(std::string_view key) {
    simdjson::ondemand::value v;
    if (!find(key, v)) return std::nullopt;
    simdjson::ondemand::json_type type;
    std::string_view text;
    if (v.type().get(type) != simdjson::SUCCESS || type != simdjson::ondemand::json_type::string) {
      failure_ = invalid_args(key, command_, "invalid type: " + describe(v) + ", expected a string");
      return std::nullopt;
    }
    if (auto error = commands::string_text(v).get(text)) {
      failure_ = invalid_args(key, command_, simdjson::error_message(error));
      return std::nullopt;
    }
    // Unescaped texts last only until the next rewind.
    return texts_.emplace_back(text);
  }

  // The arguments, for a command that reads them itself.
  simdjson::ondemand::document& document() { return doc_; }
  const commands::MemberPlaces& places() const { return places_; }
  // The plan of "data" made while the arguments were checked, if any.
  const commands::SheetPlan* data_plan() const { return data_plan_.get(); }

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  // The whole-document check of `json`.
  bool read(const std::string& json) {
    data_plan_.reset();
    return iterate(json) && commands::accepts_object(doc_, places_, data_check_ ? &*data_check_ : nullptr);
  }

  bool iterate(const std::string& json) {
    doc_error_ = simdjson::SUCCESS;
    if (json.capacity() - json.size() >= simdjson::SIMDJSON_PADDING) {
      doc_error_ = parser_.iterate(simdjson::padded_string_view(json.data(), json.size(), json.capacity())).get(doc_);
    } else {
      padded_ = simdjson::padded_string(json);
      doc_error_ = parser_.iterate(padded_).get(doc_);
    }
    return doc_error_ == simdjson::SUCCESS;
  }

  bool find(std::string_view key, simdjson::ondemand::value& v) {
    if (failure_) return false;
    if (unreadable_) {
      failure_ = *unreadable_;
      return false;
    }
    if (not_a_map_) {
      failure_ = invalid_args(key, command_, *not_a_map_);
      return false;
    }
    auto error = commands::member(doc_, places_, key).get(v);
    if (error == simdjson::NO_SUCH_FIELD) {
      failure_ = invalid_args(key, command_, missing_key_reason(command_, key));
      return false;
    }
    if (error) {
      failure_ = invalid_args(key, command_, simdjson::error_message(error));
      return false;
    }
    return true;
  }

  std::string_view command_;
  simdjson::ondemand::parser parser_;
  simdjson::padded_string padded_;
  simdjson::ondemand::document doc_;
  simdjson::error_code doc_error_ = simdjson::SUCCESS;
  commands::MemberPlaces places_;
  std::optional<commands::MemberCheck> data_check_;
  std::shared_ptr<const commands::SheetPlan> data_plan_;
  std::deque<std::string> texts_;
  // The whole failure, for a text that cannot be read.
  std::optional<std::string> unreadable_;
  // The reason, for arguments that are not an object.
  std::optional<std::string> not_a_map_;
  std::optional<std::string> failure_;
};

using Body = std::function<shell::InvokeResult(ArgReader&)>;

struct Command {
  std::string_view name;
  Body body;
  // Whether the arguments' check plans the sheet of "data" (append_to_excel).
  bool plans_data = false;
  // Waits on child processes: runs off the pool's workers (post_blocking).
  bool waits_on_children = false;
};

// What a body answers when an argument failed; the reader's failure replaces it.
shell::InvokeResult unread() { return shell::InvokeResult::value(nullptr); }

const std::array<Command, 4> kCommands = {{
    {"append_to_excel",
     [](ArgReader& a) {
       auto project_name = a.text("projectName");
       bool data = a.any("data");
       return project_name && data ? commands::append_to_excel(*project_name, a.document(), a.places(), a.data_plan())
                                   : unread();
     },
     true},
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
    {"check_system_requirements", [](ArgReader&) { return commands::check_system_requirements(); }, false, true},
}};

}  // namespace

bool is_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return true;
  }
  return false;
}

bool dispatch_command(std::string_view name, std::string args_json, shell::Respond respond, shell::TaskPool& pool) {
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    auto task = [&c, args = std::move(args_json), respond = std::move(respond)]() mutable {
      ArgReader reader(c.name, args, c.plans_data);
      shell::InvokeResult result = c.body(reader);
      respond(reader.failure() ? shell::InvokeResult::error(*reader.failure()) : std::move(result));
    };
    if (c.waits_on_children) {
      pool.post_blocking(std::move(task));
    } else {
      pool.post(std::move(task));
    }
    return true;
  }
  return false;
}

}  // namespace tessarine
