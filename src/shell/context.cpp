/*
 * Parses exactly MAJOR.MINOR.PATCH into SemanticVersion, throwing std::invalid_argument on any
 * deviation.
 */
#include "shell/context.hpp"

#include <charconv>
#include <stdexcept>


namespace tessarine::shell {

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  // Example: "0.10.2" passes, while "01.2.3" fails the leading-zero check.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') throw std::invalid_argument("malformed version: " + std::string(text));
      ++p;
    }
    // Digits only, no leading zeros: the semantic-version grammar.
    if (p == end || *p < '0' || *p > '9' || (*p == '0' && p + 1 != end && *(p + 1) != '.'))
      throw std::invalid_argument("malformed version: " + std::string(text));
    // from_chars fails with result_out_of_range for a part beyond int, so "1.2.99999999999"
    // throws.
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) throw std::invalid_argument("malformed version: " + std::string(text));
    p = next;
  }
  // Anything after the patch number, such as "1.2.3-rc", is refused.
  if (p != end) throw std::invalid_argument("malformed version: " + std::string(text));
  return v;
}

}  // namespace tessarine::shell
