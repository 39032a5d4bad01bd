#pragma once
// The process's random keys, and how they are compared.

#include <string>
#include <string_view>

namespace tessarine::shell {

// Compares two secrets without an early exit, so neither can be guessed by
// timing the answers.
bool same_secret(std::string_view a, std::string_view b);

// A fresh random key for this process (64 hex digits).
std::string make_invoke_key();

}  // namespace tessarine::shell
