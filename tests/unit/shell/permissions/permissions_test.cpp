// The catalogues and the resolved capability of window "main", checked
// against the tables the host must carry, and the call check on top of them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/capability.hpp"
#include "shell/permissions/authority.hpp"
#include "shell/permissions/manifest.hpp"
#include "shell/permissions/resolve.hpp"

namespace tessarine::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Splits on runs of whitespace and drops empty words, so "" gives an empty list and a whole table
// can be written as one string.
std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Turns command names into command keys, e.g. keys("fs", "mkdir read") gives plugin:fs|mkdir and
// plugin:fs|read.
std::vector<std::string> keys(const std::string& plugin, const std::string& commands) {
  std::vector<std::string> out;
  for (const std::string& c : split(commands)) out.push_back("plugin:" + plugin + "|" + c);
  return out;
}

// Built on first use and then shared by every test in this file.
const ManifestMap& manifests() {
  static const ManifestMap m = build_manifests();
  return m;
}

// The authority built with no arguments, which the tests below take to be the main capability over
// the built-in catalogues.
const PermissionAuthority& authority() {
  static const PermissionAuthority a = PermissionAuthority::build();
  return a;
}

// A local call from the app's own URL, and a remote one from an outside page.
const CallOrigin kLocal{.local = true, .url = "tessarine://localhost/"};
const CallOrigin kRemote{.local = false, .url = "https://example.com/"};

// ----------------------------------------------------------------- catalogues

struct CatalogueRow {
  std::string key;
  // Expected counts of permissions and of permission sets.
  std::size_t permissions;
  std::size_t sets;
  // The default's members as one space-separated string, in the order they must appear.
  std::string default_members;
};

void PrintTo(const CatalogueRow& r, std::ostream* os) { *os << r.key; }

class CatalogueTest : public ::testing::TestWithParam<CatalogueRow> {};

// Checks each catalogue's counts and default, then rules every entry must keep: the identifier
// equals its map key, and no entry has a description, deny scope, platforms or version.
TEST_P(CatalogueTest, HoldsItsPermissionsSetsAndDefault) {
  const CatalogueRow& row = GetParam();
  const auto found = manifests().find(row.key);
  ASSERT_NE(found, manifests().end());
  const PermissionManifest& m = found->second;
  EXPECT_EQ(m.permissions.size(), row.permissions);
  EXPECT_EQ(m.permission_sets.size(), row.sets);
  // Every catalogue has a default set, with identifier "default" and an empty description.
  ASSERT_TRUE(m.default_permission.has_value());
  EXPECT_EQ(m.default_permission->identifier, "default");
  EXPECT_EQ(m.default_permission->description, "");
  EXPECT_EQ(m.default_permission->members, split(row.default_members));
  EXPECT_FALSE(m.global_scope_schema.has_value());
  for (const auto& [id, p] : m.permissions) {
    EXPECT_EQ(p.identifier, id);
    EXPECT_FALSE(p.description.has_value()) << id;
    EXPECT_FALSE(p.scope_deny.has_value()) << id;
    EXPECT_FALSE(p.platforms.has_value()) << id;
    EXPECT_FALSE(p.version.has_value()) << id;
    // A permission that carries an allow scope names no commands to allow or deny, so scope and
    // command permissions are kept apart.
    if (p.scope_allow) {
      EXPECT_TRUE(p.allow_commands.empty() && p.deny_commands.empty()) << id;
    }
  }
  // A set's identifier equals its key, its description is empty, it never shares a name with a
  // permission, and each member is a permission or a set of the same catalogue.
  for (const auto& [id, s] : m.permission_sets) {
    EXPECT_EQ(s.identifier, id);
    EXPECT_EQ(s.description, "");
    // A shared name would make resolution depend on which map is looked up first.
    EXPECT_FALSE(m.permissions.contains(id)) << id << " is both a permission and a set";
    for (const std::string& member : s.members) {
      EXPECT_TRUE(m.permissions.contains(member) || m.permission_sets.contains(member)) << id << " -> " << member;
    }
  }
}

// The core catalogue has no permissions of its own; its default names the defaults of the nine
// core sub-catalogues, and only fs has sets (151).
INSTANTIATE_TEST_SUITE_P(
    Thirteen, CatalogueTest,
    ::testing::Values(
        CatalogueRow{"core", 0, 0,
                     "core:path:default core:event:default core:window:default core:webview:default "
                     "core:app:default core:image:default core:resources:default core:menu:default "
                     "core:tray:default"},
        CatalogueRow{"core:app", 28, 0,
                     "allow-version allow-name allow-shell-version allow-identifier allow-bundle-type "
                     "allow-register-listener allow-remove-listener"},
        CatalogueRow{"core:event", 8, 0, "allow-listen allow-unlisten allow-emit allow-emit-to"},
        CatalogueRow{"core:image", 10, 0, "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
        CatalogueRow{"core:menu", 44, 0,
                     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at allow-items "
                     "allow-get allow-popup allow-create-default allow-set-as-app-menu allow-set-as-window-menu "
                     "allow-text allow-set-text allow-is-enabled allow-set-enabled allow-set-accelerator "
                     "allow-set-as-windows-menu-for-nsapp allow-set-as-help-menu-for-nsapp allow-is-checked "
                     "allow-set-checked allow-set-icon"},
        CatalogueRow{"core:path", 16, 0,
                     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
                     "allow-extname allow-basename allow-is-absolute"},
        CatalogueRow{"core:resources", 2, 0, "allow-close"},
        CatalogueRow{"core:tray", 22, 0,
                     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu "
                     "allow-set-tooltip allow-set-title allow-set-visible allow-set-temp-dir-path "
                     "allow-set-icon-as-template allow-set-show-menu-on-left-click"},
        CatalogueRow{"core:webview", 36, 0,
                     "allow-get-all-webviews allow-webview-position allow-webview-size "
                     "allow-internal-toggle-devtools"},
        CatalogueRow{"core:window", 152, 0,
                     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
                     "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized "
                     "allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
                     "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible "
                     "allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
                     "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
                     "allow-is-always-on-top allow-internal-toggle-maximize"},
        CatalogueRow{"fs", 140, 151, "create-app-specific-dirs read-app-specific-dirs-recursive deny-default"},
        CatalogueRow{"opener", 7, 0, "allow-open-url allow-reveal-item-in-dir allow-default-urls"},
        CatalogueRow{"sql", 8, 0, "allow-close allow-load allow-select"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so core:window becomes
      // core_window.
      std::string name = info.param.key;
      for (char& c : name) {
        if (c == ':') c = '_';
      }
      return name;
    });

// The map gives keys in sorted order, so "core" comes before "core:app" because it is a prefix of
// it.
TEST(Catalogues, ThirteenInKeyOrderWith473PermissionsAnd151Sets) {
  std::vector<std::string> order;
  std::size_t permissions = 0, sets = 0, scoped = 0;
  for (const auto& [key, m] : manifests()) {
    order.push_back(key);
    permissions += m.permissions.size();
    sets += m.permission_sets.size();
    for (const auto& [id, p] : m.permissions) scoped += p.scope_allow.has_value() ? 1 : 0;
  }
  EXPECT_EQ(order, split("core core:app core:event core:image core:menu core:path core:resources core:tray "
                         "core:webview core:window fs opener sql"));
  // 0+28+8+10+44+16+2+22+36+152+140+7+8 = 473, the sum of the per-catalogue counts in the table
  // above.
  EXPECT_EQ(permissions, 473u);
  EXPECT_EQ(sets, 151u);
  // The number of permissions that carry an allow scope.
  EXPECT_EQ(scoped, 76u);
}

// Expected command lists and scope of one named permission in one catalogue.
struct PermissionRow {
  std::string key;
  std::string id;
  std::string allow;  // command names
  std::string deny;
  // Empty means the permission must carry no allow scope at all, not even an empty one.
  std::vector<ScopeEntry> scope;
};

void PrintTo(const PermissionRow& r, std::ostream* os) { *os << r.key << ":" << r.id; }

class PermissionTest : public ::testing::TestWithParam<PermissionRow> {};

TEST_P(PermissionTest, HoldsItsCommandsAndScope) {
  const PermissionRow& row = GetParam();
  const PermissionManifest& m = manifests().at(row.key);
  const auto found = m.permissions.find(row.id);
  ASSERT_NE(found, m.permissions.end()) << row.key << ":" << row.id;
  // The order of commands counts, not only which commands are listed.
  EXPECT_EQ(found->second.allow_commands, split(row.allow));
  EXPECT_EQ(found->second.deny_commands, split(row.deny));
  // An empty scope in the row stands for no scope, so this test cannot express a permission that
  // carries an empty allow list.
  if (row.scope.empty()) {
    EXPECT_FALSE(found->second.scope_allow.has_value());
  } else {
    ASSERT_TRUE(found->second.scope_allow.has_value());
    EXPECT_EQ(*found->second.scope_allow, row.scope);
  }
}

std::vector<ScopeEntry> path_entries(const std::string& text) {
  std::vector<ScopeEntry> out;
  for (const std::string& p : split(text)) out.push_back({"path", p});
  return out;
}

// Among the samples, allow-write-file also allows open and write, create-app-specific-dirs lists
// scope-app-index as a command, scope permissions hold only paths, and fs:scope and the
// webview-data denials hold neither commands nor scope.
INSTANTIATE_TEST_SUITE_P(
    Samples, PermissionTest,
    ::testing::Values(
        PermissionRow{"core:window", "allow-get-all-windows", "get_all_windows", ""},
        PermissionRow{"core:window", "deny-get-all-windows", "", "get_all_windows"},
        PermissionRow{"core:window", "allow-set-title", "set_title", ""},
        PermissionRow{"core:app", "allow-shell-version", "shell_version", ""},
        PermissionRow{"core:menu", "allow-set-as-help-menu-for-nsapp", "set_as_help_menu_for_nsapp", ""},
        PermissionRow{"core:webview", "allow-create-webview-window", "create_webview_window", ""},
        PermissionRow{"fs", "allow-write-file", "write_file open write", ""},
        PermissionRow{"fs", "deny-write-file", "", "write_file"},
        PermissionRow{"fs", "allow-read-text-file-lines", "read_text_file_lines read_text_file_lines_next", ""},
        PermissionRow{"fs", "deny-read-text-file-lines", "", "read_text_file_lines"},
        PermissionRow{"fs", "allow-read-text-file-lines-next", "read_text_file_lines_next", ""},
        PermissionRow{"fs", "allow-start-accessing-security-scoped-resource",
                      "start_accessing_security_scoped_resource", ""},
        PermissionRow{"fs", "read-all",
                      "read_dir read_file read open read_text_file read_text_file_lines read_text_file_lines_next "
                      "seek stat lstat fstat exists watch unwatch",
                      ""},
        PermissionRow{"fs", "read-dirs", "read_dir stat lstat fstat exists", ""},
        PermissionRow{"fs", "read-files",
                      "read_file read open read_text_file read_text_file_lines read_text_file_lines_next seek stat "
                      "lstat fstat exists",
                      ""},
        PermissionRow{"fs", "read-meta", "read_dir stat lstat fstat exists size", ""},
        PermissionRow{"fs", "write-all",
                      "mkdir create copy_file remove rename truncate ftruncate write write_file write_text_file", ""},
        PermissionRow{"fs", "write-files",
                      "create copy_file remove rename truncate ftruncate write write_file write_text_file", ""},
        PermissionRow{"fs", "create-app-specific-dirs", "mkdir scope-app-index", ""},
        PermissionRow{"fs", "read-app-specific-dirs-recursive",
                      "read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next exists "
                      "scope-app-recursive",
                      ""},
        PermissionRow{"fs", "scope", "", ""}, PermissionRow{"fs", "deny-webview-data-linux", "", ""},
        PermissionRow{"fs", "deny-webview-data-windows", "", ""},
        PermissionRow{"fs", "scope-appdata-index", "", "", path_entries("$APPDATA")},
        PermissionRow{"fs", "scope-appdata", "", "", path_entries("$APPDATA $APPDATA/*")},
        PermissionRow{"fs", "scope-appdata-recursive", "", "", path_entries("$APPDATA $APPDATA/**")},
        PermissionRow{"fs", "scope-desktop-recursive", "", "", path_entries("$DESKTOP $DESKTOP/**")},
        PermissionRow{"fs", "scope-applocaldata", "", "", path_entries("$APPLOCALDATA $APPLOCALDATA/*")},
        PermissionRow{"fs", "scope-video-index", "", "", path_entries("$VIDEO")},
        PermissionRow{"fs", "scope-app-index", "", "",
                      path_entries("$APPCONFIG $APPDATA $APPLOCALDATA $APPCACHE $APPLOG")},
        PermissionRow{"fs", "scope-app", "", "",
                      path_entries("$APPCONFIG $APPCONFIG/* $APPDATA $APPDATA/* $APPLOCALDATA $APPLOCALDATA/* "
                                   "$APPCACHE $APPCACHE/* $APPLOG $APPLOG/*")},
        PermissionRow{"fs", "scope-app-recursive", "", "",
                      path_entries("$APPCONFIG $APPCONFIG/** $APPDATA $APPDATA/** $APPLOCALDATA $APPLOCALDATA/** "
                                   "$APPCACHE $APPCACHE/** $APPLOG $APPLOG/**")},
        PermissionRow{"opener", "allow-open-path", "open_path", ""},
        PermissionRow{"opener",
                      "allow-default-urls",
                      "",
                      "",
                      {{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}},
        PermissionRow{"sql", "allow-execute", "execute", ""}, PermissionRow{"sql", "deny-execute", "", "execute"}));

// For these catalogues, the permissions that name exactly one command are exactly one allow- and
// one deny- per command, with underscores turned into hyphens, e.g. open_url gives allow-open-url
// and deny-open-url.
TEST(Catalogues, CommandPermissionsComeInAllowDenyPairsPerCommand) {
  // Commands of each catalogue in key order, as the host publishes them.
  const std::map<std::string, std::string> commands = {
      {"core:event", "emit emit_to listen unlisten"},
      {"core:resources", "close"},
      {"opener", "open_path open_url reveal_item_in_dir"},
      {"sql", "close execute load select"},
  };
  // The expected names are built from the command list and compared as sets, so order is not
  // checked here.
  for (const auto& [key, list] : commands) {
    std::set<std::string> expected;
    for (std::string c : split(list)) {
      std::replace(c.begin(), c.end(), '_', '-');
      expected.insert("allow-" + c);
      expected.insert("deny-" + c);
    }
    std::set<std::string> actual;
    for (const auto& [id, p] : manifests().at(key).permissions) {
      // A permission counts when it allows or denies exactly one command in total.
      if (p.allow_commands.size() + p.deny_commands.size() == 1) actual.insert(id);
    }
    EXPECT_EQ(actual, expected) << key;
  }
}

// One fs set and its expected members in order.
struct SetRow {
  std::string id;
  std::string members;
};

void PrintTo(const SetRow& r, std::ostream* os) { *os << r.id; }

class FsSetTest : public ::testing::TestWithParam<SetRow> {};

// Members must appear in the given order, since resolution follows it.
TEST_P(FsSetTest, HasItsMembersInOrder) {
  const auto& sets = manifests().at("fs").permission_sets;
  const auto found = sets.find(GetParam().id);
  ASSERT_NE(found, sets.end()) << GetParam().id;
  EXPECT_EQ(found->second.members, split(GetParam().members));
}

// Most sets pair one command permission with one scope permission, e.g. allow-appdata-read is
// read-all with scope-appdata; deny-default holds the two webview-data denials.
INSTANTIATE_TEST_SUITE_P(Samples, FsSetTest,
                         ::testing::Values(SetRow{"allow-appdata-meta", "read-meta scope-appdata-index"},
                                           SetRow{"allow-appdata-meta-recursive", "read-meta scope-appdata-recursive"},
                                           SetRow{"allow-appdata-read", "read-all scope-appdata"},
                                           SetRow{"allow-appdata-read-recursive", "read-all scope-appdata-recursive"},
                                           SetRow{"allow-appdata-write", "write-all scope-appdata"},
                                           SetRow{"allow-appdata-write-recursive", "write-all scope-appdata-recursive"},
                                           SetRow{"allow-app-read", "read-all scope-app"},
                                           SetRow{"allow-home-write-recursive", "write-all scope-home-recursive"},
                                           SetRow{"allow-appcache-meta", "read-meta scope-appcache-index"},
                                           SetRow{"deny-default",
                                                  "deny-webview-data-linux deny-webview-data-windows"}));

// ----------------------------------------------------------------- resolution

struct ResolveRow {
  // The identifier to resolve, e.g. fs:default or core:window:default.
  std::string identifier;
  // Command keys in the order resolution gives them.
  std::vector<std::string> allowed;
  // Denied command keys, in the same form.
  std::vector<std::string> denied;
  // Scopes keyed by plugin name, e.g. "fs".
  std::map<std::string, Scope> scopes;
};

void PrintTo(const ResolveRow& r, std::ostream* os) { *os << r.identifier; }

class ResolveTest : public ::testing::TestWithParam<ResolveRow> {};

// Compares all three results at once, so a stray scope or denial fails a row that only means to
// test commands.
TEST_P(ResolveTest, GivesCommandKeysDenialsAndScopes) {
  const ResolveRow& row = GetParam();
  const Resolution r = resolve_identifier(manifests(), row.identifier);
  EXPECT_EQ(r.allowed, row.allowed);
  EXPECT_EQ(r.denied, row.denied);
  EXPECT_EQ(r.scopes, row.scopes);
}

// Joins lists in the given order.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Scope kAppDataRecursive{path_entries("$APPDATA $APPDATA/**"), {}};
// The four URL patterns of opener's default, with nothing denied.
const Scope kDefaultUrls{{{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}, {}};

// Keys drop the "core:" prefix, so core:window:default gives plugin:window|...; fs:default brings
// scope-app-index as a command but no scope; permissions with neither commands nor scope resolve
// to nothing.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, ResolveTest,
    ::testing::Values(
        ResolveRow{"core:window:default",
                   keys("window",
                        "get_all_windows scale_factor inner_position outer_position inner_size outer_size "
                        "is_fullscreen is_minimized is_maximized is_focused is_decorated is_resizable "
                        "is_maximizable is_minimizable is_closable is_visible is_enabled title current_monitor "
                        "primary_monitor monitor_from_point available_monitors cursor_position theme "
                        "is_always_on_top internal_toggle_maximize")},
        ResolveRow{"core:app:default",
                   keys("app", "version name shell_version identifier bundle_type register_listener remove_listener")},
        ResolveRow{"core:window:allow-close", keys("window", "close")},
        ResolveRow{"fs:default", keys("fs",
                                      "mkdir scope-app-index read_dir read_file read_text_file read_text_file_lines "
                                      "read_text_file_lines_next exists scope-app-recursive")},
        ResolveRow{"fs:allow-appdata-read-recursive",
                   keys("fs",
                        "read_dir read_file read open read_text_file read_text_file_lines read_text_file_lines_next "
                        "seek stat lstat fstat exists watch unwatch"),
                   {},
                   {{"fs", kAppDataRecursive}}},
        ResolveRow{
            "fs:allow-appdata-write-recursive",
            keys("fs", "mkdir create copy_file remove rename truncate ftruncate write write_file write_text_file"),
            {},
            {{"fs", kAppDataRecursive}}},
        ResolveRow{"fs:allow-appdata-read",
                   keys("fs",
                        "read_dir read_file read open read_text_file read_text_file_lines read_text_file_lines_next "
                        "seek stat lstat fstat exists watch unwatch"),
                   {},
                   {{"fs", Scope{path_entries("$APPDATA $APPDATA/*"), {}}}}},
        ResolveRow{"fs:allow-write-file", keys("fs", "write_file open write")},
        ResolveRow{"fs:deny-write-file", {}, keys("fs", "write_file")},
        ResolveRow{"fs:allow-read-text-file-lines", keys("fs", "read_text_file_lines read_text_file_lines_next")},
        ResolveRow{"fs:deny-read-text-file-lines", {}, keys("fs", "read_text_file_lines")},
        ResolveRow{"fs:deny-default"}, ResolveRow{"fs:scope"}, ResolveRow{"fs:deny-webview-data-linux"},
        ResolveRow{"fs:deny-webview-data-windows"},
        // A scope permission granted by itself brings its scope and no command.
        ResolveRow{"fs:scope-app-index",
                   {},
                   {},
                   {{"fs", Scope{path_entries("$APPCONFIG $APPDATA $APPLOCALDATA $APPCACHE $APPLOG"), {}}}}},
        ResolveRow{"opener:default", keys("opener", "open_url reveal_item_in_dir"), {}, {{"opener", kDefaultUrls}}},
        ResolveRow{"opener:allow-open-url", keys("opener", "open_url")},
        ResolveRow{"sql:default", keys("sql", "close load select")},
        ResolveRow{"sql:allow-execute", keys("sql", "execute")}),
    [](const auto& info) {
      // Every character that is not a letter or digit becomes '_'; the cast keeps isalnum from
      // getting a negative char.
      std::string name = info.param.identifier;
      for (char& c : name) {
        // Colons and hyphens both become '_', so two identifiers that differ only there would get
        // the same name.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Resolving core:default must equal resolving each of its nine members in order and joining the
// results: 26+7+4+5+22+8+1+11+4 = 88 keys.
TEST(Resolve, CoreDefaultGivesTheNineCoreDefaultsInMemberOrder) {
  const Resolution r = resolve_identifier(manifests(), "core:default");
  std::vector<std::string> expected;
  for (const char* id :
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}) {
    // Each part comes from the same resolver, so the test checks the order the parts are joined
    // in, not the parts themselves.
    const Resolution part = resolve_identifier(manifests(), id);
    expected.insert(expected.end(), part.allowed.begin(), part.allowed.end());
  }
  EXPECT_EQ(r.allowed, expected);
  EXPECT_EQ(r.allowed.size(), 88u);
  EXPECT_THAT(r.denied, IsEmpty());
  EXPECT_THAT(r.scopes, IsEmpty());
}

// Each parameter is an identifier the resolver must refuse.
class UnknownIdentifierTest : public ::testing::TestWithParam<std::string> {};

// Unknown identifiers throw instead of resolving to nothing, so a mistyped grant in a capability
// fails loudly.
TEST_P(UnknownIdentifierTest, IsRefusedWithAClearError) {
  EXPECT_THROW(resolve_identifier(manifests(), GetParam()), UnknownPermission);
}

// A bare catalogue, empty text, an unknown catalogue or member, a core catalogue written without
// "core:", a trailing or leading colon, and a wrong case are all refused, so matching is exact.
INSTANTIATE_TEST_SUITE_P(Identifiers, UnknownIdentifierTest,
                         ::testing::Values("fs", "", "nope:default", "fs:nope", "core:window:nope", "window:default",
                                           "core:credentials:default", "fs:allow-mkdir:", ":default", "FS:default",
                                           "fs:Default"));

// Sets that name each other end in UnknownPermission instead of recursing without end.
TEST(Resolve, SetsThatNameEachOtherInARingStopWithAnError) {
  ManifestMap m;
  m["loop"].permission_sets["a"] = PermissionSet{"a", "", {"b"}};
  m["loop"].permission_sets["b"] = PermissionSet{"b", "", {"a"}};
  // A default whose only member is its own identifier makes a ring of one.
  m["loop"].default_permission = PermissionSet{"default", "", {"loop:default"}};
  // The ring of one is refused as well.
  EXPECT_THROW(resolve_identifier(m, "loop:a"), UnknownPermission);
  EXPECT_THROW(resolve_identifier(m, "loop:default"), UnknownPermission);
}

// ----------------------------------------------------------- the capability

TEST(MainCapability, GrantsTheFifteenIdentifiersToWindowMainForLocalPages) {
  // The capability's fifteen identifiers in this exact order, for window main only, no webviews,
  // local pages only.
  const Capability c = main_capability();
  EXPECT_THAT(c.permissions,
              ElementsAre("core:default", "fs:default", "fs:allow-appdata-read-recursive",
                          "fs:allow-appdata-write-recursive", "fs:allow-exists", "fs:allow-mkdir", "fs:allow-read-file",
                          "fs:allow-remove", "fs:allow-write-file", "opener:default", "opener:allow-open-url",
                          "sql:default", "sql:allow-execute", "sql:allow-load", "sql:allow-select"));
  EXPECT_THAT(c.windows, ElementsAre("main"));
  EXPECT_THAT(c.webviews, IsEmpty());
  // Local with no URL pattern.
  EXPECT_EQ(c.context, ExecutionContext{.local = true});
}

// allowed_commands gives keys in sorted order, so the expected list joins the plugins
// alphabetically with each plugin's commands sorted; 120 distinct keys hold 137 grants, because
// some keys are reached by several identifiers.
TEST(Authority, AllowedTableHoldsExactlyTheGrantedKeys) {
  const std::vector<std::string> expected = concat({
      keys("app", "bundle_type identifier name register_listener remove_listener shell_version version"),
      keys("event", "emit emit_to listen unlisten"),
      keys("fs",
           "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file read_text_file "
           "read_text_file_lines read_text_file_lines_next remove rename scope-app-index scope-app-recursive seek "
           "stat truncate unwatch watch write write_file write_text_file"),
      keys("image", "from_bytes from_path new rgba size"),
      keys("menu",
           "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
           "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
           "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"),
      keys("opener", "open_url reveal_item_in_dir"),
      keys("path", "basename dirname extname is_absolute join normalize resolve resolve_directory"),
      keys("resources", "close"),
      keys("sql", "close execute load select"),
      keys("tray",
           "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
           "set_temp_dir_path set_title set_tooltip set_visible"),
      keys("webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"),
      keys("window",
           "available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
           "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
           "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
           "outer_position outer_size primary_monitor scale_factor theme title"),
  });
  std::vector<std::string> actual;
  std::size_t grants = 0;
  // Each list holds one grant for each identifier that reached the key.
  for (const auto& [key, list] : authority().allowed_commands()) {
    actual.push_back(key);
    grants += list.size();
  }
  // The number of distinct keys.
  EXPECT_EQ(actual.size(), 120u);
  EXPECT_EQ(actual, expected);
  // The number of grants summed over all keys.
  EXPECT_EQ(grants, 137u);
}

// Every grant is the same: no command scope, window main, no webviews, local; the main capability
// denies nothing and has no command scopes.
TEST(Authority, EveryGrantIsForWindowMainLocalWithoutCommandScope) {
  // The value each grant must equal.
  const CommandGrant expected{
      .scope_id = std::nullopt, .windows = {"main"}, .webviews = {}, .context = {.local = true}};
  for (const auto& [key, list] : authority().allowed_commands()) {
    for (const CommandGrant& g : list) EXPECT_EQ(g, expected) << key;
  }
  EXPECT_THAT(authority().denied_commands(), IsEmpty());
  EXPECT_THAT(authority().command_scopes(), IsEmpty());
  // This authority does not check application commands; only plugin keys are gated.
  EXPECT_FALSE(authority().check_application_commands());
  // All thirteen catalogues are kept inside the authority.
  EXPECT_EQ(authority().manifests().size(), 13u);
}

// A key and how many grants must hold it.
struct MultiplicityRow {
  std::string key;
  std::size_t grants;
};

void PrintTo(const MultiplicityRow& r, std::ostream* os) { *os << r.key; }

class GrantMultiplicityTest : public ::testing::TestWithParam<MultiplicityRow> {};

// plugin:fs|mkdir holds three grants: one from fs:default through create-app-specific-dirs, one
// from fs:allow-appdata-write-recursive through write-all, and one from fs:allow-mkdir.
TEST_P(GrantMultiplicityTest, OneGrantPerIdentifierThatReachesTheKey) {
  const auto found = authority().allowed_commands().find(GetParam().key);
  ASSERT_NE(found, authority().allowed_commands().end());
  EXPECT_EQ(found->second.size(), GetParam().grants);
}

// fs|open has two grants, from read-all and from allow-write-file; sql|execute has only one,
// because sql:default does not include it.
INSTANTIATE_TEST_SUITE_P(
    Keys, GrantMultiplicityTest,
    ::testing::Values(MultiplicityRow{"plugin:fs|exists", 3}, MultiplicityRow{"plugin:fs|mkdir", 3},
                      MultiplicityRow{"plugin:fs|read_file", 3}, MultiplicityRow{"plugin:fs|open", 2},
                      MultiplicityRow{"plugin:fs|read_dir", 2}, MultiplicityRow{"plugin:fs|read_text_file", 2},
                      MultiplicityRow{"plugin:fs|read_text_file_lines", 2},
                      MultiplicityRow{"plugin:fs|read_text_file_lines_next", 2}, MultiplicityRow{"plugin:fs|remove", 2},
                      MultiplicityRow{"plugin:fs|write", 2}, MultiplicityRow{"plugin:fs|write_file", 2},
                      MultiplicityRow{"plugin:opener|open_url", 2}, MultiplicityRow{"plugin:sql|load", 2},
                      MultiplicityRow{"plugin:sql|select", 2}, MultiplicityRow{"plugin:sql|execute", 1},
                      MultiplicityRow{"plugin:sql|close", 1}, MultiplicityRow{"plugin:fs|scope-app-index", 1},
                      MultiplicityRow{"plugin:fs|watch", 1}, MultiplicityRow{"plugin:window|title", 1},
                      MultiplicityRow{"plugin:app|shell_version", 1}));

// Keys held once, twice and three times: 106+11+3 = 120 keys and 106+22+9 = 137 grants, which
// agrees with the table test.
TEST(Authority, FourteenKeysHoldMoreThanOneGrant) {
  std::map<std::size_t, std::size_t> keys_by_grants;
  for (const auto& [key, list] : authority().allowed_commands()) ++keys_by_grants[list.size()];
  // The eleven keys with two grants and the three with three are the fourteen of the test's name.
  EXPECT_EQ(keys_by_grants, (std::map<std::size_t, std::size_t>{{1, 106}, {2, 11}, {3, 3}}));
}

TEST(Authority, GlobalScopesOfFsAndOpenerInOrder) {
  EXPECT_EQ(authority().global_scopes().size(), 2u);
  const Scope* fs = authority().global_scope("fs");
  ASSERT_NE(fs, nullptr);
  // Duplicates are kept, in capability order.
  EXPECT_EQ(fs->allow, path_entries("$APPDATA $APPDATA/** $APPDATA $APPDATA/**"));
  EXPECT_THAT(fs->deny, IsEmpty());
  const Scope* opener = authority().global_scope("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(*opener, kDefaultUrls);
  // Lookup is by exact plugin name, so "core:path", names with no scope and "" all give nullptr.
  for (const char* none : {"sql", "path", "core:path", "window", "credentials", ""}) {
    EXPECT_EQ(authority().global_scope(none), nullptr) << none;
  }
}

// ----------------------------------------------------------- the call check

struct AccessRow {
  // The command key being checked.
  std::string key;
  std::string window;
  std::string webview;
  // Whether the call is local and the URL it came from.
  CallOrigin origin;
  std::size_t admitting;  // 0 = refused
};

// Prints the key, window, webview and origin, so a failing row can be told from the rows next to
// it.
void PrintTo(const AccessRow& r, std::ostream* os) {
  *os << r.key << " window=" << r.window << " webview=" << r.webview << (r.origin.local ? " local" : " remote ")
      << r.origin.url;
}

// Each row asks the main capability's authority about one call.
class CheckCommandAccessTest : public ::testing::TestWithParam<AccessRow> {};

// A refusal is no value at all, not an empty list; an admission returns every grant that matches.
TEST_P(CheckCommandAccessTest, AdmitsOnlyMatchingGrants) {
  const AccessRow& row = GetParam();
  const auto grants = authority().check_command_access(row.key, row.window, row.webview, row.origin);
  // With 0 the row expects a refusal.
  if (row.admitting == 0) {
    EXPECT_FALSE(grants.has_value());
  } else {
    ASSERT_TRUE(grants.has_value());
    EXPECT_EQ(grants->size(), row.admitting);
  }
}

// The webview is ignored here, because the main capability names no webview pattern (main with
// pane still gives 3); the window label must be exactly "main"; a remote origin is refused even
// with the app's own URL.
INSTANTIATE_TEST_SUITE_P(
    MainCapability, CheckCommandAccessTest,
    ::testing::Values(AccessRow{"plugin:fs|mkdir", "main", "main", kLocal, 3},
                      AccessRow{"plugin:fs|write_file", "main", "main", kLocal, 2},
                      AccessRow{"plugin:sql|execute", "main", "main", kLocal, 1},
                      AccessRow{"plugin:fs|scope-app-index", "main", "main", kLocal, 1},
                      AccessRow{"plugin:path|resolve_directory", "main", "main", kLocal, 1},
                      AccessRow{"plugin:opener|open_path", "main", "main", kLocal, 0},
                      AccessRow{"plugin:window|close", "main", "main", kLocal, 0},
                      AccessRow{"plugin:window|set_title", "main", "main", kLocal, 0},
                      AccessRow{"plugin:webview|create_webview_window", "main", "main", kLocal, 0},
                      AccessRow{"plugin:fs|size", "main", "main", kLocal, 0},
                      AccessRow{"plugin:credentials|load", "main", "main", kLocal, 0},
                      // Remote pages get nothing: every grant is for local content.
                      AccessRow{"plugin:fs|mkdir", "main", "main", kRemote, 0},
                      AccessRow{"plugin:sql|select", "main", "main", CallOrigin{false, "tessarine://localhost/"}, 0},
                      // The window pattern is an exact label.
                      AccessRow{"plugin:fs|mkdir", "other", "main", kLocal, 0},
                      AccessRow{"plugin:fs|mkdir", "main2", "main", kLocal, 0},
                      AccessRow{"plugin:fs|mkdir", "Main", "main", kLocal, 0},
                      AccessRow{"plugin:fs|mkdir", "main", "pane", kLocal, 3},
                      AccessRow{"plugin:fs|mkdir", "", "main", kLocal, 0},
                      // Keys match exactly.
                      AccessRow{"plugin:fs|MKDIR", "main", "main", kLocal, 0},
                      AccessRow{"plugin:fs|mkdir ", "main", "main", kLocal, 0},
                      AccessRow{"fs|mkdir", "main", "main", kLocal, 0}, AccessRow{"", "main", "main", kLocal, 0}));

// A capability of our own making, to reach the parts of the check that the
// main capability leaves idle: remote pages, webview patterns, denials.
const PermissionAuthority& mixed_authority() {
  // Three capabilities: sql:default for windows matching tool-* on local pages; sql:allow-load and
  // fs:allow-mkdir for webviews matching pane-? on remote pages whose URL matches *.example.com;
  // and, for window main, fs:mkdir both granted and denied, plus allow-appdata-meta.
  static const PermissionAuthority a = PermissionAuthority::build(
      build_manifests(),
      {Capability{.permissions = {"sql:default"}, .windows = {"tool-*"}, .webviews = {}, .context = {.local = true}},
       Capability{.permissions = {"sql:allow-load", "fs:allow-mkdir"},
                  .windows = {},
                  .webviews = {"pane-?"},
                  .context = {.local = false, .url_pattern = "https://*.example.com/*"}},
       Capability{.permissions = {"fs:allow-mkdir", "fs:deny-mkdir", "fs:allow-appdata-meta"},
                  .windows = {"main"},
                  .webviews = {},
                  .context = {.local = true}}});
  // Built once, like the main authority.
  return a;
}

class MixedAccessTest : public ::testing::TestWithParam<AccessRow> {};

// admitting counts the matching grants, with 0 for a refusal, so both kinds of answer are compared
// as one number.
TEST_P(MixedAccessTest, FollowsOriginWindowWebviewAndDenial) {
  const AccessRow& row = GetParam();
  const auto grants = mixed_authority().check_command_access(row.key, row.window, row.webview, row.origin);
  // A refusal counts as zero grants.
  EXPECT_EQ(grants ? grants->size() : 0u, row.admitting);
}

// tool- matches tool-* with an empty tail; pane-17 fails pane-? because ? is one character; tool-1
// with pane-7 on a remote page gets one grant, since the tool-* capability needs a local page;
// sql|select reaches only the tool-* windows.
INSTANTIATE_TEST_SUITE_P(
    OwnCapability, MixedAccessTest,
    ::testing::Values(
        AccessRow{"plugin:sql|load", "tool-1", "x", kLocal, 1}, AccessRow{"plugin:sql|load", "tool-", "x", kLocal, 1},
        AccessRow{"plugin:sql|load", "main", "x", kLocal, 0},
        AccessRow{"plugin:sql|load", "any", "pane-7", CallOrigin{false, "https://app.example.com/x"}, 1},
        AccessRow{"plugin:sql|load", "tool-1", "pane-7", CallOrigin{false, "https://app.example.com/x"}, 1},
        AccessRow{"plugin:sql|load", "any", "pane-17", CallOrigin{false, "https://app.example.com/x"}, 0},
        AccessRow{"plugin:sql|load", "any", "pane-7", CallOrigin{false, "https://example.org/x"}, 0},
        AccessRow{"plugin:sql|load", "any", "pane-7", kLocal, 0},
        AccessRow{"plugin:sql|select", "any", "pane-7", CallOrigin{false, "https://app.example.com/x"}, 0},
        // A denial wins over every grant, from any capability.
        AccessRow{"plugin:fs|mkdir", "main", "main", kLocal, 0},
        AccessRow{"plugin:fs|mkdir", "any", "pane-7", CallOrigin{false, "https://app.example.com/x"}, 0},
        AccessRow{"plugin:fs|stat", "main", "main", kLocal, 1}));

// fs:allow-appdata-meta reaches scope-appdata-index through a set, yet its $APPDATA still lands in
// fs's global scope; fs:deny-mkdir puts its key in denied_commands.
TEST(MixedAuthority, ScopesOfASetLandInTheGlobalScope) {
  const Scope* fs = mixed_authority().global_scope("fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->allow, path_entries("$APPDATA"));
  // This denial is what refuses the two fs|mkdir rows above.
  EXPECT_THAT(mixed_authority().denied_commands(), ::testing::Contains(::testing::Key("plugin:fs|mkdir")));
}

// The call name, its origin, and the expected split, scope and refusal.
struct PluginCallRow {
  std::string name;
  CallOrigin origin;
  // Whether the call is admitted; when it is not, only refusal is compared besides empty grants
  // and no scope.
  bool admitted;
  std::string plugin;
  std::string command;
  std::string scope_key;  // plugin key whose global scope is handed over; empty = none
  std::string refusal;
};

void PrintTo(const PluginCallRow& r, std::ostream* os) { *os << r.name << (r.origin.local ? " local" : " remote"); }

class PluginCallTest : public ::testing::TestWithParam<PluginCallRow> {};

// check_plugin_call splits "plugin:<p>|<c>", checks the key, and on admission hands over p's
// global scope.
TEST_P(PluginCallTest, SplitsChecksAndHandsOverTheScope) {
  const PluginCallRow& row = GetParam();
  // Unlike check_command_access, this check takes no window or webview, only the name and the
  // origin.
  const PluginCallAccess access = authority().check_plugin_call(row.name, row.origin);
  EXPECT_EQ(access.admitted, row.admitted);
  EXPECT_EQ(access.refusal, row.refusal);
  // An admitted call needs at least one grant, split parts that match the row, and its plugin's
  // global scope.
  if (row.admitted) {
    EXPECT_EQ(access.plugin, row.plugin);
    EXPECT_EQ(access.command, row.command);
    EXPECT_FALSE(access.grants.empty());
    // Compares pointers, so the scope handed over is the authority's own object, not a copy.
    EXPECT_EQ(access.global_scope, row.scope_key.empty() ? nullptr : authority().global_scope(row.scope_key));
  } else {
    // A refused call gets no scope and no grants.
    EXPECT_EQ(access.global_scope, nullptr);
    EXPECT_THAT(access.grants, IsEmpty());
  }
}

// The refusal text joins the two parts again, so "plugin:fs" gives "plugin:fs|"; text after a
// second "|" is dropped, and "plugin:core:fs" is refused because "core:fs" is not a plugin.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, PluginCallTest,
    ::testing::Values(
        PluginCallRow{"plugin:fs|mkdir", kLocal, true, "fs", "mkdir", "fs", ""},
        PluginCallRow{"plugin:fs|write_file", kLocal, true, "fs", "write_file", "fs", ""},
        PluginCallRow{"plugin:fs|read_text_file", kLocal, true, "fs", "read_text_file", "fs", ""},
        PluginCallRow{"plugin:fs|remove", kLocal, true, "fs", "remove", "fs", ""},
        PluginCallRow{"plugin:opener|open_url", kLocal, true, "opener", "open_url", "opener", ""},
        PluginCallRow{"plugin:sql|execute", kLocal, true, "sql", "execute", "", ""},
        PluginCallRow{"plugin:sql|load", kLocal, true, "sql", "load", "", ""},
        PluginCallRow{"plugin:path|join", kLocal, true, "path", "join", "", ""},
        PluginCallRow{"plugin:window|title", kLocal, true, "window", "title", "", ""},
        // Admitted here; the plugin then answers that no such command exists.
        PluginCallRow{"plugin:fs|scope-app-index", kLocal, true, "fs", "scope-app-index", "fs", ""},
        PluginCallRow{"plugin:fs|scope-app-recursive", kLocal, true, "fs", "scope-app-recursive", "fs", ""},
        // Text after a second "|" is not part of the command.
        PluginCallRow{"plugin:fs|mkdir|extra", kLocal, true, "fs", "mkdir", "fs", ""},
        PluginCallRow{"plugin:opener|open_path", kLocal, false, "", "", "",
                      "Command plugin:opener|open_path not allowed by ACL"},
        PluginCallRow{"plugin:window|close", kLocal, false, "", "", "",
                      "Command plugin:window|close not allowed by ACL"},
        PluginCallRow{"plugin:window|set_title", kLocal, false, "", "", "",
                      "Command plugin:window|set_title not allowed by ACL"},
        PluginCallRow{"plugin:webview|create_webview_window", kLocal, false, "", "", "",
                      "Command plugin:webview|create_webview_window not allowed by ACL"},
        PluginCallRow{"plugin:fs|mkdir", kRemote, false, "", "", "", "Command plugin:fs|mkdir not allowed by ACL"},
        PluginCallRow{"plugin:sql|execute", kRemote, false, "", "", "",
                      "Command plugin:sql|execute not allowed by ACL"},
        PluginCallRow{"plugin:fs|size", kLocal, false, "", "", "", "Command plugin:fs|size not allowed by ACL"},
        PluginCallRow{"plugin:fs", kLocal, false, "", "", "", "Command plugin:fs| not allowed by ACL"},
        PluginCallRow{"plugin:", kLocal, false, "", "", "", "Command plugin:| not allowed by ACL"},
        PluginCallRow{"plugin:|mkdir", kLocal, false, "", "", "", "Command plugin:|mkdir not allowed by ACL"},
        PluginCallRow{"plugin:core:fs|mkdir", kLocal, false, "", "", "",
                      "Command plugin:core:fs|mkdir not allowed by ACL"},
        PluginCallRow{"plugin:credentials|load", kLocal, false, "", "", "",
                      "Command plugin:credentials|load not allowed by ACL"},
        PluginCallRow{"append_to_excel", kLocal, false, "", "", "", "Command append_to_excel not allowed by ACL"}));

}  // namespace
}  // namespace tessarine::shell
