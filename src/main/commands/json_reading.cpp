#include "main/commands/json_reading.hpp"

#include <cstring>

namespace tessarine::commands {
namespace {

using simdjson::SUCCESS;
using simdjson::ondemand::json_type;

// Deeper than this the DOM parser's depth limit may apply: it decides.
constexpr int kMaxDepth = 1000;

bool accepts(simdjson::ondemand::value value, int depth);

// Every key readable and every member value accepted.
bool accepts_members(simdjson::ondemand::object object, int depth) {
  for (auto result : object) {
    simdjson::ondemand::field field;
    if (std::move(result).get(field) != SUCCESS) return false;
    bool escaped = false;
    std::string_view key;
    if (key_text(field, escaped).get(key) != SUCCESS) return false;
    if (!accepts(field.value(), depth)) return false;
  }
  return true;
}

bool accepts(simdjson::ondemand::value value, int depth) {
  if (depth > kMaxDepth) return false;
  json_type type;
  if (value.type().get(type) != SUCCESS) return false;
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object object;
      if (value.get_object().get(object) != SUCCESS) return false;
      return accepts_members(object, depth + 1);
    }
    case json_type::array: {
      simdjson::ondemand::array array;
      if (value.get_array().get(array) != SUCCESS) return false;
      for (auto result : array) {
        simdjson::ondemand::value item;
        if (std::move(result).get(item) != SUCCESS) return false;
        if (!accepts(item, depth + 1)) return false;
      }
      return true;
    }
    case json_type::number: {
      simdjson::ondemand::number number;
      return value.get_number().get(number) == SUCCESS;
    }
    case json_type::string: {
      // string_text only looks at a text without escapes; such a value must
      // still be consumed, or the walk skips over what follows it by
      // counting brackets and takes {"a":"b":]} for a whole object.
      std::string_view token = value.raw_json_token();
      if (std::memchr(token.data(), '\\', token.size()) != nullptr) {
        std::string_view text;
        return value.get_string().get(text) == SUCCESS;
      }
      simdjson::ondemand::raw_json_string raw;
      return value.get_raw_json_string().get(raw) == SUCCESS;
    }
    case json_type::boolean: {
      bool b;
      return value.get_bool().get(b) == SUCCESS;
    }
    case json_type::null: {
      bool is_null = false;
      return value.is_null().get(is_null) == SUCCESS && is_null;
    }
  }
  return false;
}

}  // namespace

simdjson::simdjson_result<std::string_view> string_text(simdjson::ondemand::value value) {
  std::string_view token = value.raw_json_token();
  // The token runs to the next structural character: trailing blanks, then
  // the closing quote.
  while (!token.empty() &&
         (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return value.get_string();
  std::string_view inner = token.substr(1, token.size() - 2);
  if (std::memchr(inner.data(), '\\', inner.size()) != nullptr) return value.get_string();
  return inner;
}

simdjson::simdjson_result<std::string_view> key_text(simdjson::ondemand::field& field, bool& escaped) {
  const char* start = field.key().raw();
  // The document is known to hold a closing quote for every key; the first
  // quote ends the key unless a backslash comes before it.
  const char* quote = std::strchr(start, '"');
  escaped = quote == nullptr || std::memchr(start, '\\', static_cast<std::size_t>(quote - start)) != nullptr;
  if (!escaped) return std::string_view(start, static_cast<std::size_t>(quote - start));
  return field.unescaped_key();
}

bool accepts_object(simdjson::ondemand::document& doc) {
  doc.rewind();
  json_type type;
  if (doc.type().get(type) != SUCCESS || type != json_type::object) return false;
  simdjson::ondemand::object object;
  if (doc.get_object().get(object) != SUCCESS) return false;
  if (!accepts_members(object, 1)) return false;
  // Nothing may follow the top-level object.
  return doc.is_alive() && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

simdjson::simdjson_result<simdjson::ondemand::value> member(simdjson::ondemand::document& doc, std::string_view key) {
  doc.rewind();
  simdjson::ondemand::object object;
  if (auto error = doc.get_object().get(object)) return error;
  for (auto result : object) {
    simdjson::ondemand::field field;
    if (auto error = std::move(result).get(field)) return error;
    bool escaped = false;
    std::string_view name;
    if (auto error = key_text(field, escaped).get(name)) return error;
    if (name == key) {
      simdjson::ondemand::value value = field.value();
      return value;
    }
  }
  return simdjson::NO_SUCH_FIELD;
}

}  // namespace tessarine::commands
