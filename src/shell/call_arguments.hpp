#pragma once
// The one reader of a call's argument text, for the application commands and
// the plugins alike: simdjson's DOM parser with its nesting limit, so that no
// text the page sends can run a worker out of stack, and one text refused in
// the same words whichever command it was sent to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace tessarine::shell {

// Arrays and objects nested deeper than this are refused ("The JSON document
// was too deep ...").
inline constexpr std::size_t kMaxArgumentDepth = simdjson::DEFAULT_MAX_DEPTH;

// One argument text as the DOM parser reads it. simdjson refuses integer
// literals beyond 64 bits, yet the page's JSON.stringify writes every whole
// number from 2^64 up to 1e21 as digits ("20000000000000000000"), and such a
// value (a model's answer holds them) must arrive as a number, read as a
// double, rather than fail the call: such a text is re-written first.
class ArgumentText {
 public:
  // `text` must outlive this object; one with simdjson::SIMDJSON_PADDING of
  // spare capacity is read in place.
  explicit ArgumentText(const std::string& text);
  ArgumentText(const ArgumentText&) = delete;
  ArgumentText& operator=(const ArgumentText&) = delete;

  // The parser's refusal in its own words, or none.
  const std::optional<std::string>& error() const { return error_; }
  // The document read; only without error().
  simdjson::dom::element root() const { return root_; }
  // The re-written text the root was read from, when it is not the original.
  const std::optional<std::string>& rewritten() const { return rewritten_; }

 private:
  simdjson::dom::parser parser_;  // its depth limit is kMaxArgumentDepth
  std::optional<std::string> rewritten_;
  simdjson::dom::element root_;
  std::optional<std::string> error_;
};

// The same document with its numbers re-written so that simdjson reads them:
// integers beyond 64 bits become doubles ("2e+19"); everything else keeps its
// value, arrays their order. Object members may be re-ordered and, of
// repeated keys, only the last is kept, which changes nothing for a command:
// keys are looked up, workbook columns sort them, and the last one wins
// there too. Nothing when the text is not JSON, is nested deeper than
// kMaxArgumentDepth, or a number is out of the double range (1e400): the
// parser's own failure stands then.
std::optional<std::string> rewrite_wide_numbers(std::string_view json);

// The reader's words for a value of the wrong kind, one table for the
// commands and the plugins: "integer `5`", "floating point `-2.5`",
// "boolean `true`", "null", "string \"x\"", "sequence", "map".
std::string describe_found(const nlohmann::json& v);
std::string describe_found(simdjson::dom::element v);

// Any JSON value read by the same parser, for texts other than a call's
// arguments (a header holding JSON); a refusal answers the parser's words.
std::variant<nlohmann::json, std::string> read_json_value(const std::string& text);

// The arguments of a plugin call as an object: an empty text is no
// arguments. Anything else answers the refusal text, which names `command`.
std::variant<nlohmann::json, std::string> read_plugin_arguments(std::string_view command, const std::string& text);

}  // namespace tessarine::shell
