#include "shell/scope_glob.hpp"

#include <fnmatch.h>

#include <vector>

namespace tessarine::shell {
namespace {

std::vector<std::string> split_segments(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

// fnmatch works on C strings; a NUL inside either side would cut it short and
// could turn a mismatch into a match, so such input never matches.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool segment_match(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Matches pattern segments [pi..] against text segments [ti..]. "**" may
// swallow any number of text segments; the backtracking is bounded by the
// product of the two lengths, which is small for paths.
bool segments_match(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& txt,
                    size_t ti) {
  while (pi < pat.size()) {
    if (pat[pi] == "**") {
      // Collapse runs of "**": they mean the same as one.
      while (pi + 1 < pat.size() && pat[pi + 1] == "**") ++pi;
      if (pi + 1 == pat.size()) return true;
      for (size_t k = ti; k <= txt.size(); ++k) {
        if (segments_match(pat, pi + 1, txt, k)) return true;
      }
      return false;
    }
    if (ti >= txt.size() || !segment_match(pat[pi], txt[ti])) return false;
    ++pi;
    ++ti;
  }
  return ti == txt.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, GlobKind kind) {
  if (has_nul(pattern) || has_nul(text)) return false;
  if (kind == GlobKind::url) return ::fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), 0) == 0;
  return segments_match(split_segments(pattern), 0, split_segments(text), 0);
}

std::string glob_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string expand_scope_pattern(std::string_view pattern, const std::filesystem::path& app_data) {
  constexpr std::string_view kAppData = "$APPDATA";
  if (pattern.empty() || pattern.front() != '$') return std::string(pattern);
  bool names_app_data = pattern.substr(0, kAppData.size()) == kAppData &&
                        (pattern.size() == kAppData.size() || pattern[kAppData.size()] == '/');
  if (!names_app_data || app_data.empty()) return {};
  return glob_escape(app_data.string()) + std::string(pattern.substr(kAppData.size()));
}

bool scope_allows(const Scope* scope, std::string_view key, std::string_view candidate, GlobKind kind,
                  const std::filesystem::path& app_data) {
  if (scope == nullptr) return false;
  auto matches = [&](const std::vector<ScopeEntry>& entries) {
    for (const auto& e : entries) {
      if (e.key != key) continue;
      std::string pattern = expand_scope_pattern(e.value, app_data);
      if (!pattern.empty() && glob_match(pattern, candidate, kind)) return true;
    }
    return false;
  };
  return matches(scope->allow) && !matches(scope->deny);
}

}  // namespace tessarine::shell
