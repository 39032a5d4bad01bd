/*
 * Holds the process's key helpers: a comparison whose time depends only on the length, and a
 * generator of random hex keys.
 */
#include "shell/secrets.hpp"

#include <cstdint>
#include <random>

namespace tessarine::shell {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string make_invoke_key() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = rd();
    // Each 32-bit word gives eight hex digits, lowest nibble first, so eight words make 64.
    for (int j = 0; j < 8; ++j) key.push_back(kHex[(word >> (j * 4)) & 0xF]);
  }
  return key;
}

}  // namespace tessarine::shell
