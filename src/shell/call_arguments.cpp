#include "shell/call_arguments.hpp"

#include "shell/call_failure.hpp"

namespace tessarine::shell {
namespace {

// How deep arrays and objects nest in `json`, strings skipped; stops counting
// past `limit`.
std::size_t nesting_depth(std::string_view json, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size() && deepest <= limit; ++i) {
    char c = json[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Depth is bounded by the parser's limit, so the recursion is too.
nlohmann::json to_json(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      nlohmann::json out = nlohmann::json::array();
      for (simdjson::dom::element item : simdjson::dom::array(e)) out.push_back(to_json(item));
      return out;
    }
    case element_type::OBJECT: {
      nlohmann::json out = nlohmann::json::object();
      // Of repeated keys the last one wins, as it always has for plugins.
      for (auto field : simdjson::dom::object(e)) out[std::string(field.key)] = to_json(field.value);
      return out;
    }
    case element_type::INT64:
      return int64_t(e);
    case element_type::UINT64:
      return uint64_t(e);
    case element_type::DOUBLE:
      return double(e);
    case element_type::STRING:
      return std::string(std::string_view(e));
    case element_type::BOOL:
      return bool(e);
    case element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

ArgumentText::ArgumentText(const std::string& text) {
  auto doc = parser_.parse(text);
  if (doc.error() == simdjson::NUMBER_ERROR) {
    if (auto wide = rewrite_wide_numbers(text)) {
      rewritten_ = std::move(*wide);
      doc = parser_.parse(*rewritten_);
    }
  }
  if (doc.error()) {
    error_ = simdjson::error_message(doc.error());
    return;
  }
  root_ = doc.value();
}

std::optional<std::string> rewrite_wide_numbers(std::string_view json) {
  // nlohmann writes a document back recursively; a text too deep for the
  // parser is refused for its depth anyway.
  if (nesting_depth(json, kMaxArgumentDepth) > kMaxArgumentDepth) return std::nullopt;
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  try {
    return doc.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::string describe_found(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::string:
      return "string " + v.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string describe_found(simdjson::dom::element v) {
  // A container is named by its kind alone, so it is not copied.
  if (v.is_array()) return describe_found(nlohmann::json::array());
  if (v.is_object()) return describe_found(nlohmann::json::object());
  return describe_found(to_json(v));
}

std::variant<nlohmann::json, std::string> read_json_value(const std::string& text) {
  ArgumentText value(text);
  if (value.error()) return *value.error();
  try {
    return to_json(value.root());
  } catch (const std::bad_alloc&) {
    // The page sent more than the host can hold; the call fails, the host goes on.
    return std::string(simdjson::error_message(simdjson::MEMALLOC));
  }
}

std::variant<nlohmann::json, std::string> read_plugin_arguments(std::string_view command, const std::string& text) {
  if (text.empty()) return nlohmann::json::object();
  auto args = read_json_value(text);
  if (auto* refusal = std::get_if<std::string>(&args)) return unreadable_args(command, *refusal);
  if (!std::get<nlohmann::json>(args).is_object()) return unreadable_args(command, "expected a JSON object");
  return args;
}

}  // namespace tessarine::shell
