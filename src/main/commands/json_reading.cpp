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

std::optional<std::size_t> MemberPlaces::find(std::string_view key) const {
  auto it = last_.find(std::string(key));
  if (it == last_.end()) return std::nullopt;
  return it->second;
}

// The top-level members in order, noting each key's place; with
// `check_values`, every value is checked too (the member `check` names by
// its own check), and the member where reading fails is noted.
class MemberWalk {
 public:
  static bool walk(simdjson::ondemand::document& doc, MemberPlaces& places, bool check_values,
                   const MemberCheck* check) {
    places.last_.clear();
    places.failed_at_.reset();
    doc.rewind();
    json_type type;
    if (doc.type().get(type) != SUCCESS || type != json_type::object) return false;
    simdjson::ondemand::object object;
    if (doc.get_object().get(object) != SUCCESS) return false;
    std::size_t place = 0;
    for (auto result : object) {
      simdjson::ondemand::field field;
      if (std::move(result).get(field) != SUCCESS) return false;
      bool escaped = false;
      std::string_view key;
      if (key_text(field, escaped).get(key) != SUCCESS) {
        // The key itself cannot be read: no key to name.
        return false;
      }
      places.last_.insert_or_assign(std::string(key), place++);
      if (check_values) {
        bool accepted =
            check != nullptr && key == check->key ? check->accepts(field.value()) : accepts(field.value(), 1);
        if (!accepted) {
          places.failed_at_ = std::string(key);
          return false;
        }
      }
    }
    // Nothing may follow the top-level object.
    return doc.is_alive() && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }
};

bool accepts_value(simdjson::ondemand::value value, int depth) { return accepts(value, depth); }

bool accepts_object(simdjson::ondemand::document& doc, MemberPlaces& places, const MemberCheck* check) {
  return MemberWalk::walk(doc, places, true, check);
}

bool note_places(simdjson::ondemand::document& doc, MemberPlaces& places) {
  return MemberWalk::walk(doc, places, false, nullptr);
}

simdjson::simdjson_result<simdjson::ondemand::value> member(simdjson::ondemand::document& doc,
                                                            const MemberPlaces& places, std::string_view key) {
  auto wanted = places.find(key);
  if (!wanted) return simdjson::NO_SUCH_FIELD;
  doc.rewind();
  simdjson::ondemand::object object;
  if (auto error = doc.get_object().get(object)) return error;
  std::size_t place = 0;
  for (auto result : object) {
    simdjson::ondemand::field field;
    if (auto error = std::move(result).get(field)) return error;
    if (place++ == *wanted) {
      simdjson::ondemand::value value = field.value();
      return value;
    }
  }
  return simdjson::NO_SUCH_FIELD;
}

namespace {

// The code unit of the "\uXXXX" escape at `i`, if there is one.
std::optional<unsigned> unicode_escape_at(const std::string& json, std::size_t i) {
  if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    char c = json[k];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool replace_lone_surrogates(std::string& json) {
  bool replaced = false;
  // Backslashes stand only inside texts in a readable document, and each
  // one starts an escape of two characters at least.
  for (std::size_t i = json.find('\\'); i != std::string::npos; i = json.find('\\', i)) {
    auto unit = unicode_escape_at(json, i);
    if (!unit) {
      i += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      auto next = unicode_escape_at(json, i + 6);
      if (next && is_low_surrogate(*next)) {
        i += 12;
        continue;
      }
    } else if (!is_low_surrogate(*unit)) {
      i += 6;
      continue;
    }
    json.replace(i + 2, 4, "fffd");
    replaced = true;
    i += 6;
  }
  return replaced;
}

}  // namespace tessarine::commands
