/*
 * Tests, against fixed tables, the glob matching, `$APPDATA` expansion and scope checks used to
 * decide whether a call may touch a path or URL. Each `GlobCase` row pairs a pattern, a text and a
 * match kind with the expected answer. `ExpandCase` rows check that only the data folder variable
 * is substituted and that the folder's own glob characters are escaped. The `ScopeAllows` tests
 * then combine both through `scope_allows`, which expands each entry of the requested key against
 * the folder before matching.
 */
#include "shell/scope_glob.hpp"

#include <gtest/gtest.h>

namespace tessarine::shell {
namespace {

// `text` is a `std::string` so rows built with the `s` literal can carry an embedded NUL, which a
// `const char*` would cut short.
struct GlobCase {
  const char* pattern;
  std::string text;
  GlobKind kind;
  bool matches;
};

// Dumping through JSON quotes the strings and escapes control characters, so a NUL inside `text`
// shows up readably in the failure name.
void PrintTo(const GlobCase& c, std::ostream* os) {
  *os << nlohmann::json(c.pattern).dump() << " vs " << nlohmann::json(c.text).dump();
}

class GlobMatch : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, AnswersAsTheTableSays) {
  const auto& c = GetParam();
  EXPECT_EQ(glob_match(c.pattern, c.text, c.kind), c.matches) << c.pattern << " vs " << c.text;
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Paths, GlobMatch,
    ::testing::Values(GlobCase{"/d/**", "/d/a/b/c", GlobKind::path, true},
                      GlobCase{"/d/**", "/d", GlobKind::path, true},
                      GlobCase{"/d/**", "/d/.hidden/x", GlobKind::path, true},
                      GlobCase{"/d/**", "/dx", GlobKind::path, false},
                      GlobCase{"/d/**", "/dx/a", GlobKind::path, false},
                      GlobCase{"/d/**", "/e/d/a", GlobKind::path, false},
                      GlobCase{"/d", "/d/a", GlobKind::path, false},
                      GlobCase{"/d/*", "/d/a", GlobKind::path, true},
                      GlobCase{"/d/*", "/d/a/b", GlobKind::path, false},
                      GlobCase{"/d/**/x.db", "/d/x.db", GlobKind::path, true},
                      GlobCase{"/d/**/x.db", "/d/a/b/x.db", GlobKind::path, true},
                      GlobCase{"/d/**/x.db", "/d/a/b/y.db", GlobKind::path, false},
                      GlobCase{"/d/**/**/x", "/d/x", GlobKind::path, true},
                      GlobCase{"/d/a?c", "/d/abc", GlobKind::path, true},
                      GlobCase{"/d/a?c", "/d/a/c", GlobKind::path, false},
                      GlobCase{"/d/[ab]", "/d/b", GlobKind::path, true},
                      GlobCase{"/d/[ab]", "/d/c", GlobKind::path, false},
                      GlobCase{"/d/\\*", "/d/*", GlobKind::path, true},
                      GlobCase{"/d/\\*", "/d/a", GlobKind::path, false},
                      GlobCase{"/D/**", "/d/a", GlobKind::path, false},
                      GlobCase{"/d/**", "/d/a\0/b"s, GlobKind::path, false}));

// For URLs, the scheme prefix must match exactly and case-sensitively from the first character,
// while `*` may cross slashes, spaces and queries; a NUL still rejects.
INSTANTIATE_TEST_SUITE_P(
    Urls, GlobMatch,
    ::testing::Values(GlobCase{"https://*", "https://example.com/a/b?q=1#f", GlobKind::url, true},
                      GlobCase{"https://*", "http://example.com", GlobKind::url, false},
                      GlobCase{"http://*", "http://example.com/x y", GlobKind::url, true},
                      GlobCase{"mailto:*", "mailto:someone@example.com", GlobKind::url, true},
                      GlobCase{"tel:*", "tel:+49 30 1234", GlobKind::url, true},
                      GlobCase{"https://*", "file:///etc/passwd", GlobKind::url, false},
                      GlobCase{"http://*", "javascript:alert(1)//http://", GlobKind::url, false},
                      GlobCase{"https://*", "HTTPS://example.com", GlobKind::url, false},
                      GlobCase{"https://*", " https://example.com", GlobKind::url, false},
                      GlobCase{"https://*", "https://a\0.example"s, GlobKind::url, false}));

struct ExpandCase {
  const char* pattern;
  const char* folder;
  const char* expanded;
};

void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.pattern << " in " << c.folder; }

class ExpandScopePattern : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandScopePattern, SubstitutesOnlyTheDataFolder) {
  const auto& c = GetParam();
  EXPECT_EQ(expand_scope_pattern(c.pattern, c.folder), c.expanded);
}

// Glob characters in the folder come back backslash-escaped; an unknown variable, a longer name
// such as `$APPDATAX`, or an empty folder all yield an empty pattern.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpandScopePattern,
    ::testing::Values(ExpandCase{"$APPDATA", "/h/.local/share/app", "/h/.local/share/app"},
                      ExpandCase{"$APPDATA/**", "/h/.local/share/app", "/h/.local/share/app/**"},
                      ExpandCase{"$APPDATA/**", "/h/a[1]*?/app", "/h/a\\[1\\]\\*\\?/app/**"},
                      ExpandCase{"$APPDATAX/**", "/h/app", ""},
                      ExpandCase{"$HOME/**", "/h/app", ""},
                      ExpandCase{"$APPDATA/**", "", ""},
                      ExpandCase{"mailto:*", "/h/app", "mailto:*"}));

// The first list is the allow list: the data folder itself and everything below it; the deny list
// is empty.
Scope app_data_scope() { return Scope{{{"path", "$APPDATA"}, {"path", "$APPDATA/**"}}, {}}; }

TEST(ScopeAllows, AFolderWithGlobCharactersMatchesOnlyItself) {
  Scope s = app_data_scope();
  // With the brackets escaped by expansion, `[1]` matches only itself, so the second call fails
  // even though `a1` would fit an unescaped class.
  EXPECT_TRUE(scope_allows(&s, "path", "/tmp/a[1]/app/local.db", GlobKind::path, "/tmp/a[1]/app"));
  EXPECT_FALSE(scope_allows(&s, "path", "/tmp/a1/app/local.db", GlobKind::path, "/tmp/a[1]/app"));
  EXPECT_FALSE(scope_allows(&s, "path", "/tmp/ax/app/local.db", GlobKind::path, "/tmp/a*/app"));
}

TEST(ScopeAllows, DenyWinsOverAllow) {
  Scope s = app_data_scope();
  s.deny.push_back({"path", "$APPDATA/private/**"});
  EXPECT_TRUE(scope_allows(&s, "path", "/d/app/public/x", GlobKind::path, "/d/app"));
  EXPECT_FALSE(scope_allows(&s, "path", "/d/app/private/x", GlobKind::path, "/d/app"));
}

TEST(ScopeAllows, OnlyEntriesOfTheAskedKeyCount) {
  Scope s{{{"url", "https://*"}}, {}};
  // The URL would match the pattern, but entries are only consulted under their own key.
  EXPECT_FALSE(scope_allows(&s, "path", "https://x", GlobKind::url, {}));
  EXPECT_TRUE(scope_allows(&s, "url", "https://x", GlobKind::url, {}));
}

TEST(ScopeAllows, NoScopeAllowsNothing) {
  // A null scope and one with no entries both refuse, even for the data folder itself.
  EXPECT_FALSE(scope_allows(nullptr, "path", "/d/app", GlobKind::path, "/d/app"));
  Scope empty;
  EXPECT_FALSE(scope_allows(&empty, "path", "/d/app", GlobKind::path, "/d/app"));
}

}  // namespace
}  // namespace tessarine::shell
