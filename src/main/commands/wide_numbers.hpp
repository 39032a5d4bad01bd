#pragma once
// simdjson's DOM refuses integer literals beyond 64 bits, yet the page's
// JSON.stringify writes every whole number from 2^64 up to 1e21 as digits
// ("20000000000000000000"), and such a value in a model's answer must reach
// the workbook as a number (read as a double), not fail the call.

#include <optional>
#include <string>
#include <string_view>

namespace tessarine::commands {

// The same document with its numbers re-written so that simdjson reads them:
// integers beyond 64 bits become doubles ("2e+19"); everything else keeps its
// value, arrays their order. Object members may be re-ordered and, of
// repeated keys, only the last is kept, which changes nothing for a command:
// keys are looked up, workbook columns sort them, and the last one wins
// there too. Nothing when the text is not JSON or a number is out of the
// double range (1e400): the parser's own failure stands then.
std::optional<std::string> rewrite_wide_numbers(std::string_view json);

}  // namespace tessarine::commands
