// The catalogues are generated from command lists and a few tables rather than
// written out permission by permission: 473 hand-typed entries would hide a
// typo that the rules below cannot make.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions/manifest.hpp"

namespace tessarine::shell {
namespace {

// Splits on single spaces only and skips runs of them, so "  a  b " gives {"a", "b"}, and an empty
// or all-space text gives no words; tabs and newlines stay inside words.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

// Turns each underscore into a dash, so "read_text_file" becomes "read-text-file"; only the
// identifier takes this form, and the command name keeps its underscores.
std::string dashed(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Every catalogue's default set is named "default" with an empty description; the resolver expands
// that name specially rather than looking it up among permission_sets.
PermissionSet default_set(std::string_view members) { return PermissionSet{"default", "", words(members)}; }

// A later permission with the same identifier replaces the earlier one. The identifier is copied
// out first because the key and the moved permission are both arguments of one call, whose
// evaluation order C++ leaves open.
void add_permission(PermissionManifest& m, Permission p) {
  std::string id = p.identifier;
  m.permissions.insert_or_assign(std::move(id), std::move(p));
}

// Every command gets "allow-NAME" (allows just it) and "deny-NAME" (denies just
// it), NAME being the command with "_" turned into "-".
void add_command_permissions(PermissionManifest& m, std::string_view commands) {
  // A command listed twice rewrites the same two entries, and an empty list adds nothing.
  for (const std::string& command : words(commands)) {
    const std::string name = dashed(command);
    add_permission(m, Permission{.identifier = "allow-" + name, .allow_commands = {command}});
    add_permission(m, Permission{.identifier = "deny-" + name, .deny_commands = {command}});
  }
}

// One core component's catalogue: its plugin key, its commands as one space-separated list, and
// the members of its default set, each list read through words() by build_manifests.
struct CoreComponent {
  std::string_view key;
  std::string_view commands;  // in key order
  std::string_view defaults;  // members of the default permission, in order
};

// core:app's shell_version answers the version of the shell itself.
constexpr CoreComponent kCoreComponents[] = {
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier name "
     "register_listener remove_data_store remove_listener set_app_theme set_dock_visibility shell_version version",
     "allow-version allow-name allow-shell-version allow-identifier allow-bundle-type allow-register-listener "
     "allow-remove-listener"},
    {"core:event", "emit emit_to listen unlisten", "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"core:image", "from_bytes from_path new rgba size",
     "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at allow-items allow-get "
     "allow-popup allow-create-default allow-set-as-app-menu allow-set-as-window-menu allow-text "
     "allow-set-text allow-is-enabled allow-set-enabled allow-set-accelerator "
     "allow-set-as-windows-menu-for-nsapp allow-set-as-help-menu-for-nsapp allow-is-checked "
     "allow-set-checked allow-set-icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname allow-extname "
     "allow-basename allow-is-absolute"},
    {"core:resources", "close", "allow-close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu allow-set-tooltip "
     "allow-set-title allow-set-visible allow-set-temp-dir-path allow-set-icon-as-template "
     "allow-set-show-menu-on-left-click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools print reparent set_webview_auto_resize set_webview_background_color "
     "set_webview_focus set_webview_position set_webview_size set_webview_zoom webview_close webview_hide "
     "webview_position webview_show webview_size",
     "allow-get-all-webviews allow-webview-position allow-webview-size allow-internal-toggle-devtools"},
    {"core:window",
     "available_monitors center close create current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible maximize minimize monitor_from_point outer_position outer_size "
     "primary_monitor request_user_attention scale_factor set_always_on_bottom set_always_on_top "
     "set_background_color set_badge_count set_badge_label set_closable set_content_protected "
     "set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible set_decorations set_effects "
     "set_enabled set_focus set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size "
     "set_maximizable set_min_size set_minimizable set_overlay_icon set_position set_progress_bar "
     "set_resizable set_shadow set_simple_fullscreen set_size set_size_constraints set_skip_taskbar "
     "set_theme set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging "
     "start_resize_dragging theme title toggle_maximize unmaximize unminimize",
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position allow-inner-size "
     "allow-outer-size allow-is-fullscreen allow-is-minimized allow-is-maximized allow-is-focused "
     "allow-is-decorated allow-is-resizable allow-is-maximizable allow-is-minimizable allow-is-closable "
     "allow-is-visible allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
     "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
     "allow-is-always-on-top allow-internal-toggle-maximize"},
};

// The fs commands; each gets an allow and a deny permission, and build_fs then widens two of the
// allow ones.
constexpr std::string_view kFsCommands =
    "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file read_text_file "
    "read_text_file_lines read_text_file_lines_next remove rename seek size "
    "start_accessing_security_scoped_resource stat stop_accessing_security_scoped_resource truncate "
    "unwatch watch write write_file write_text_file";

// A permission that allows several commands at once; `allow` is split by words(), and each word is
// taken as a command name as it stands, underscores kept.
struct Grouped {
  std::string_view identifier;
  std::string_view allow;  // in order; may hold names that are not commands
};

// Command groups of fs; read-meta, read-all and write-all are also the command halves of every
// directory set that add_scope_group builds.
constexpr Grouped kFsGrouped[] = {
    {"read-all",
     "read_dir read_file read open read_text_file read_text_file_lines read_text_file_lines_next seek stat "
     "lstat fstat exists watch unwatch"},
    {"read-dirs", "read_dir stat lstat fstat exists"},
    {"read-files",
     "read_file read open read_text_file read_text_file_lines read_text_file_lines_next seek stat lstat "
     "fstat exists"},
    {"read-meta", "read_dir stat lstat fstat exists size"},
    {"write-all", "mkdir create copy_file remove rename truncate ftruncate write write_file write_text_file"},
    {"write-files", "create copy_file remove rename truncate ftruncate write write_file write_text_file"},
    // Scope permission names standing where command names belong; they are
    // taken as command names, and no command bears them.
    {"create-app-specific-dirs", "mkdir scope-app-index"},
    {"read-app-specific-dirs-recursive",
     "read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next exists "
     "scope-app-recursive"},
};

// Each variable here becomes a scope group of its own, named by group_name, with three scope
// permissions and six sets.
constexpr std::string_view kBaseDirectories =
    "$APPCACHE $APPCONFIG $APPDATA $APPLOCALDATA $APPLOG $AUDIO $CACHE $CONFIG $DATA $DESKTOP $DOCUMENT "
    "$DOWNLOAD $EXE $FONT $HOME $LOCALDATA $LOG $PICTURE $PUBLIC $RESOURCE $RUNTIME $TEMP $TEMPLATE $VIDEO";

// The group "app" covers the five application folders, in this order.
constexpr std::string_view kAppDirectories = "$APPCONFIG $APPDATA $APPLOCALDATA $APPCACHE $APPLOG";

// Drops the leading character and lower-cases the rest, so "$APPLOCALDATA" gives "applocaldata".
// Each char reaches tolower as unsigned char, since a negative char value is undefined there.
std::string group_name(std::string_view variable) {
  std::string out(variable.substr(1));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<ScopeEntry> paths(const std::vector<std::string>& variables, std::string_view suffix) {
  std::vector<ScopeEntry> out;
  for (const std::string& v : variables) {
    out.push_back({"path", v});
    if (!suffix.empty()) out.push_back({"path", v + std::string(suffix)});
  }
  return out;
}

// For group "home" this adds scope-home-index, scope-home and scope-home-recursive, then sets such
// as allow-home-read = {read-all, scope-home} and allow-home-meta = {read-meta, scope-home-index};
// the set members are names in this same catalogue, so none carries a colon.
void add_scope_group(PermissionManifest& fs, const std::string& group, const std::vector<std::string>& variables) {
  add_permission(fs, Permission{.identifier = "scope-" + group + "-index", .scope_allow = paths(variables, "")});
  add_permission(fs, Permission{.identifier = "scope-" + group, .scope_allow = paths(variables, "/*")});
  add_permission(fs, Permission{.identifier = "scope-" + group + "-recursive", .scope_allow = paths(variables, "/**")});

  struct SetShape {
    std::string_view suffix;
    std::string_view commands;
    std::string_view scope_suffix;
  };
  // An empty scope_suffix picks the plain "scope-GROUP" permission, which covers the directory and
  // its direct children.
  static constexpr SetShape kShapes[] = {
      {"-meta", "read-meta", "-index"}, {"-meta-recursive", "read-meta", "-recursive"},
      {"-read", "read-all", ""},        {"-read-recursive", "read-all", "-recursive"},
      {"-write", "write-all", ""},      {"-write-recursive", "write-all", "-recursive"},
  };
  for (const SetShape& s : kShapes) {
    const std::string id = "allow-" + group + std::string(s.suffix);
    // Assigning through [] replaces any earlier set with this identifier, just as add_permission
    // does for permissions.
    fs.permission_sets[id] =
        PermissionSet{id, "", {std::string(s.commands), "scope-" + group + std::string(s.scope_suffix)}};
  }
}

PermissionManifest build_fs() {
  PermissionManifest fs;
  // deny-default is a set added only at the end of this function; names are checked when an
  // identifier is resolved, not here, so the order of adding is free.
  fs.default_permission = default_set("create-app-specific-dirs read-app-specific-dirs-recursive deny-default");
  add_command_permissions(fs, kFsCommands);
  // These two overrides must follow add_command_permissions, whose insert_or_assign would
  // otherwise put the one-command lists back; operator[] here finds the entries it made.
  fs.permissions["allow-read-text-file-lines"].allow_commands = {"read_text_file_lines", "read_text_file_lines_next"};
  // Granting allow-write-file alone therefore also allows open and write.
  fs.permissions["allow-write-file"].allow_commands = {"write_file", "open", "write"};

  for (const Grouped& g : kFsGrouped) {
    add_permission(fs, Permission{.identifier = std::string(g.identifier), .allow_commands = words(g.allow)});
  }
  // Permissions with no commands and no scopes: they resolve without error and add nothing, which
  // lets deny-default and the default set name them.
  for (std::string_view empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    add_permission(fs, Permission{.identifier = std::string(empty)});
  }

  // One group per directory variable, e.g. $APPCACHE gives the group appcache and the permission
  // scope-appcache-recursive.
  for (const std::string& variable : words(kBaseDirectories)) {
    add_scope_group(fs, group_name(variable), {variable});
  }
  add_scope_group(fs, "app", words(kAppDirectories));

  fs.permission_sets["deny-default"] =
      PermissionSet{"deny-default", "", {"deny-webview-data-linux", "deny-webview-data-windows"}};
  return fs;
}

// Only the http, https, mailto and tel patterns of allow-default-urls are in the default;
// allow-open-path is made but not granted by default.
PermissionManifest build_opener() {
  PermissionManifest opener;
  opener.default_permission = default_set("allow-open-url allow-reveal-item-in-dir allow-default-urls");
  add_command_permissions(opener, "open_path open_url reveal_item_in_dir");
  add_permission(opener,
                 Permission{.identifier = "allow-default-urls",
                            .scope_allow = std::vector<ScopeEntry>{
                                {"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}});
  return opener;
}

PermissionManifest build_sql() {
  PermissionManifest sql;
  // execute stays out of the default on purpose: writing needs its own grant.
  sql.default_permission = default_set("allow-close allow-load allow-select");
  // Adds an allow and a deny permission for each of the four commands, so allow-execute exists for
  // a capability to grant.
  add_command_permissions(sql, "close execute load select");
  return sql;
}

}  // namespace

// Only the "core:" prefix is stripped; other keys pass whole, and the command keeps its
// underscores, so "fs" with "read_text_file" gives "plugin:fs|read_text_file".
std::string command_key(std::string_view plugin_key, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  if (plugin_key.starts_with(kCorePrefix)) plugin_key.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key.append(plugin_key).append("|").append(command);
  return key;
}

// The core catalogue holds only a default set whose members are full identifiers of its
// components' defaults; the resolver sends any member with a colon back to the top, so resolving
// core:default walks each of them.
ManifestMap build_manifests() {
  ManifestMap map;
  PermissionManifest core;
  core.default_permission = default_set(
      "core:path:default core:event:default core:window:default core:webview:default core:app:default "
      "core:image:default core:resources:default core:menu:default core:tray:default");
  map.emplace("core", std::move(core));

  // emplace keeps the first catalogue stored under a key; the keys added here are all distinct.
  for (const CoreComponent& c : kCoreComponents) {
    PermissionManifest m;
    m.default_permission = default_set(c.defaults);
    add_command_permissions(m, c.commands);
    map.emplace(std::string(c.key), std::move(m));
  }
  map.emplace("fs", build_fs());
  map.emplace("opener", build_opener());
  map.emplace("sql", build_sql());
  return map;
}

}  // namespace tessarine::shell
