/*
 * Round-trips the text through nlohmann::json, whose parser keeps integers too wide for 64 bits as
 * doubles.
 */
#include "main/commands/wide_numbers.hpp"

#include <nlohmann/json.hpp>

namespace tessarine::commands {

std::optional<std::string> rewrite_wide_numbers(std::string_view json) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  try {
    return doc.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace tessarine::commands
