#pragma once
// A plugin's manifest `orvandel-plugin.json`: its record, the reader that
// applies every check in a fixed order with its own message, and the JSON
// form the interface receives.
//
// The reader is the only way to a manifest. It reads the file anew on every
// call, writes and logs nothing and does not compare the id with the
// folder's name (its callers do). Every file the manifest names must be a
// regular file inside the plugin folder, looked at without following links.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/records/feature_records.hpp>

namespace orvandel::commands::plugins {

inline constexpr std::string_view plugins_target = "orvandel::commands::plugins";
inline constexpr std::string_view manifest_file_name = "orvandel-plugin.json";
/// A manifest larger than this is not read (its fields are a few lines).
inline constexpr std::uintmax_t largest_manifest_file = 1024 * 1024;

/// The ten permission names, matched exactly.
inline constexpr std::array<std::string_view, 10> permission_names = {
    "notifications", "projects:read", "packages:read", "packages:write", "storage",
    "network",       "files:read",    "library",       "launch",         "open-url"};
/// The four program events a plugin may subscribe to.
inline constexpr std::array<std::string_view, 4> event_names = {"packages-changed", "project-opened", "unity-launched",
                                                                "backup-finished"};
inline constexpr std::array<std::string_view, 3> page_locations = {"sidebar", "library", "project"};
inline constexpr std::array<std::string_view, 3> command_menus = {"project", "package", "tools"};

struct PluginManifest {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::vector<std::string> permissions;
  std::vector<std::string> network;
  std::optional<std::string> background;
  std::vector<orvandel::records::PluginPage> pages;
  std::vector<orvandel::records::PluginCommand> commands;
  std::vector<std::string> events;

  /// The object the interface receives: the twelve keys in order, an absent
  /// text as null, the pages and commands in their records' key orders.
  [[nodiscard]] support::json::Value serialize() const;
};

/// The first failure of the file reference check of `path` (as the manifest
/// holds it) inside `folder`: "bad file path "{}"" for anything but plain
/// names split the Windows way, "file "{}" is missing" for anything but a
/// regular file (a link included). None when it passes.
[[nodiscard]] std::optional<std::string> check_file_reference(const std::filesystem::path& folder,
                                                              std::string_view path);

/// Reads and checks `<folder>/orvandel-plugin.json`; the first failing
/// check's message. Blocking.
[[nodiscard]] std::expected<PluginManifest, std::string> read_manifest(const std::filesystem::path& folder);

}  // namespace orvandel::commands::plugins
