/*
 * Decides whether a page in a given window may call a plugin command. A fixed list of command
 * names is turned once into a table of entries with grants, sorted by name, and that table is
 * shared by later calls. The check finds the command by binary search, then looks for a grant that
 * fits both the page's locality and the window label. Whatever fails on the way ends in the same
 * refusal text.
 */
#include <orvandel/context/acl.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <orvandel/context/asset_scope.hpp>

namespace orvandel::context {

namespace {

// A name absent from this list is refused for every window, because the check accepts nothing but
// entries built from it. Names are compared whole and with letter case. The order here is free,
// since resolve() sorts, but a name should appear once: the binary search looks at just the first
// of several equal entries.
constexpr std::string_view allowed_commands[] = {
    // app
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|shell_version",
    "plugin:app|version",
    // event
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    // menu
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // path
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // webview
    "plugin:webview|create_webview", "plugin:webview|create_webview_window", "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools", "plugin:webview|set_webview_focus",
    "plugin:webview|set_webview_position", "plugin:webview|set_webview_size", "plugin:webview|webview_close",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|minimize",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize",
};

std::vector<CapabilityEntry> resolve() {
  // One grant serves the whole list: local pages in the windows "logs_overlay" and "main". Neither
  // label holds a wildcard, so each matches itself alone, and a window with another label is
  // refused.
  const Grant grant{true, {"logs_overlay", "main"}};
  std::vector<CapabilityEntry> entries;
  for (auto name : allowed_commands) entries.push_back({std::string(name), {grant}});
  // Allowed both by the window default set and by its own permission.
  for (auto& e : entries) {
    // The added grant is a copy of the first, so it changes no decision; it makes the table hold
    // one more grant than it has entries.
    if (e.command == "plugin:window|is_maximized") e.grants.push_back(grant);
  }
  // check_plugin_command searches with the same "less than" on the command text. Sorting by
  // another rule would make its binary search miss names that are present.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.command < b.command; });
  return entries;
}

}  // namespace

const std::vector<CapabilityEntry>& resolved_capability() {
  // Built on the first call, once even when several threads arrive together. The vector then lives
  // until the program ends, which is why AppContext can keep a plain pointer to it.
  static const std::vector<CapabilityEntry> entries = resolve();
  return entries;
}

std::string acl_refusal(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

std::expected<void, std::string> check_plugin_command(std::string_view command, std::string_view window,
                                                      bool local_page) {
  const auto& entries = resolved_capability();
  // Finds the first entry whose name is not less than the command. For "plugin:window|set_title"
  // that is "plugin:window|start_dragging", so a result by itself does not mean the command is
  // listed.
  auto it = std::lower_bound(entries.begin(), entries.end(), command,
                             [](const CapabilityEntry& e, std::string_view name) { return e.command < name; });
  // The end test must come first: a name greater than the last entry yields end(), which cannot be
  // dereferenced.
  if (it != entries.end() && it->command == command) {
    for (const auto& grant : it->grants) {
      // A local grant does not cover a remote page. Since resolve() makes each grant local, a page
      // that is not local is refused whatever the command.
      if (grant.local && !local_page) continue;
      for (const auto& pattern : grant.windows) {
        // The pattern goes first and the label second; one matching pattern in one grant is
        // enough.
        if (glob_match(pattern, window)) return {};
      }
    }
  }
  // An unlisted command, a remote page and an unmatched window all arrive here, so the caller
  // cannot tell from the text which it was.
  return std::unexpected(acl_refusal(command));
}

}  // namespace orvandel::context
