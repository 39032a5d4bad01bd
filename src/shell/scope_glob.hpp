#pragma once
// Glob matching for the path and URL scopes that the fs and opener plugins
// apply to every call.
//
// Path patterns are matched segment by segment: "**" as a whole segment
// matches any number of segments (none included), "*" and "?" never cross a
// "/", "[...]" is a character class, and a backslash escapes the next
// character. URL patterns have no segments: "*" matches anything.
// Matching is case-sensitive and leading dots are ordinary characters, so
// "$APPDATA/**" covers hidden files inside the data folder as well.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace tessarine::shell {

enum class GlobKind { path, url };

// True when `text` matches `pattern` in full.
bool glob_match(std::string_view pattern, std::string_view text, GlobKind kind);

// `literal` with every glob metacharacter escaped, so that it matches itself only.
std::string glob_escape(std::string_view literal);

// The pattern with a leading "$APPDATA" replaced by the (escaped) data folder.
// Patterns that start with any other "$VARIABLE" name no folder this host grants
// and come back empty, which matches nothing.
std::string expand_scope_pattern(std::string_view pattern, const std::filesystem::path& app_data);

// A candidate is allowed when it matches at least one allow entry with `key`
// and no deny entry with `key`. A null scope allows nothing.
bool scope_allows(const Scope* scope, std::string_view key, std::string_view candidate, GlobKind kind,
                  const std::filesystem::path& app_data);

}  // namespace tessarine::shell
