#include "main/commands/unit_name.hpp"

namespace tessarine::commands {

bool is_usable_unit_name(std::string_view name) {
  if (name.empty()) return false;
  // A name that fits no file name would be charged for every run and never
  // written.
  if (name.size() + kReportSuffix.size() > kMaxFileNameBytes) return false;
  bool only_dots = true;
  // Every forbidden character is ASCII, and UTF-8 never uses ASCII bytes
  // inside a multi-byte sequence, so a byte scan is exact.
  for (unsigned char c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
    if (c != '.') only_dots = false;
  }
  return !only_dots;
}

}  // namespace tessarine::commands
