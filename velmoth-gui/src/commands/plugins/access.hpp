#pragma once
// The installed plugins and what a plugin may touch: the plugin list with
// its effective grants, the lookup of one enabled plugin, the grant check
// every permission-bound plugin command starts with, the picked-folder test,
// and two small steps of the file and program commands (the extension
// filter and the exe listing).
//
// Nothing is cached: every call lists `velmoth/plugins`, reads the state
// file and reads every manifest anew. A plugin is a real folder of that
// folder (links are not followed) whose name does not begin with ".".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/plugins/manifest.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands {
struct CommandFailure;
struct Invocation;
}  // namespace orvandel::commands

namespace orvandel::commands::plugins {

/// The plugins folder, relative to the environment root.
inline constexpr std::string_view plugins_relative_path = "velmoth/plugins";

/// One row of the plugin list; exactly one of manifest and error is there.
struct InstalledPlugin {
  std::string folder;
  std::optional<PluginManifest> manifest;
  std::optional<std::string> error;
  bool enabled = false;
  /// The stored grants that the manifest still asks for, in stored order.
  std::vector<std::string> granted;

  /// {"folder", "manifest", "error", "enabled", "granted"}, absent as null.
  [[nodiscard]] support::json::Value to_json() const;
};

/// Every plugin folder, sorted by folder name in byte order. Never fails.
[[nodiscard]] std::vector<InstalledPlugin> list_installed(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The first listed row whose folder is `id` byte for byte, enabled and
/// with a manifest.
[[nodiscard]] std::optional<InstalledPlugin> find_enabled(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                          std::string_view id);

/// The grant check: the plugin's row when it is installed, enabled and was
/// granted `permission`; else "plugin is not installed or not enabled" or
/// "plugin "{id}" was not granted "{permission}"" (logged).
[[nodiscard]] std::expected<InstalledPlugin, CommandError> require_permission(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id, std::string_view permission);

/// The environment of a call, once plugin `id` passed the grant check for
/// `permission` (`require_permission`).
[[nodiscard]] std::expected<const velmoth_vpm::io::DefaultEnvironmentIo*, CommandFailure> granted_environment(
    Invocation& in, std::string_view id, std::string_view permission);

/// Whether `path`, made canonical, lies in (or is) one of the folders picked
/// for the plugin, each made canonical the same way; compared component by
/// component. A path or folder that cannot be resolved never counts.
[[nodiscard]] bool in_picked_folders(const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id,
                                     std::string_view path);

/// Each text without its leading dots, ASCII-lowercased, kept when it is
/// non-empty and only ASCII letters and digits; order and repeats kept.
[[nodiscard]] std::vector<std::string> normalize_extension_filter(const std::vector<std::string>& extensions);

/// The next entry of `listing` whose name has the extension "exe" in any
/// ASCII letter case, as its full path (lossy text); entries that fail to
/// read are skipped. None at the end.
[[nodiscard]] std::optional<std::string> next_exe_path(std::filesystem::directory_iterator& listing);

/// The most characters of a plugin's own text a message quotes.
inline constexpr std::size_t plugin_text_chars = 200;

/// A text that came from a plugin, for a message (which is logged): its
/// first `plugin_text_chars` characters, and "…" when it was longer.
[[nodiscard]] std::string plugin_text(std::string_view text);

}  // namespace orvandel::commands::plugins
