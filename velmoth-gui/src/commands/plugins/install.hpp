#pragma once
// Installing a plugin from a folder or a ".zip" archive that holds one.
//
// The whole installation holds the plugin state lock. An archive is capped
// from its central directory before anything is unpacked, and unpacked into
// a hidden staging folder `.staging-<stamp>` made exclusively (a random
// suffix when the name is taken). The plugin is copied into a hidden sibling
// `.installing-<stamp>` (regular files and real folders only), its state
// entry is saved next (disabled, nothing granted; picked folders, approved
// programs and saved data kept only for the same maker's plugin, or when
// the user agreed), and only then is an installed plugin of the same
// id moved aside, the new one moved into place and the old one removed; any
// failure puts the old one back, with its data and its state entry. So new code never runs under the grants of
// the version it replaces, an installed plugin is never left half gone, and
// its own folder (or one inside it) may be the source of a reinstall. A run
// removes only the hidden folders it made, on every way out.
//
// The interface asks the user about what `inspect_source` read, then
// installs with the id and digest it was answered: the copy about to go
// into place must hash the same, so a source replaced while the user was
// asked installs nothing and touches nothing installed.
//
// Nothing here checks where a plugin came from: what stands between a
// plugin and running is its manifest with every file it names, and the
// user's consent through `plugins_set_enabled`.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/json/json.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>
#include <orvandel/utils/folder_copy.hpp>

namespace orvandel::commands::plugins {

inline constexpr utils::ArchiveCaps plugin_archive_caps{
    .unpacked_bytes = 256ULL * 1024 * 1024, .entries = 10'000, .message = "the plugin archive is too large"};

struct InstallOptions {
  /// Copies one file of the plugin (tests inject failures).
  utils::CopyFileFn copy_file = utils::copy_one_file;
  /// Saves the state map (tests inject failures).
  std::function<std::expected<void, CommandError>(const velmoth_vpm::io::DefaultEnvironmentIo&,
                                                  const LoadedPluginState&)>
      save = save_state;
  /// Moves a folder to a free name, never replacing (tests inject failures).
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                             const std::filesystem::path& to)>
      move;
  utils::ArchiveCaps caps = plugin_archive_caps;
};

/// The installed plugin a source would replace: its name, and its version
/// and author when its manifest reads (`readable`).
struct InstalledVersion {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> author;
  bool readable = false;
};

/// The plugin the user was shown: its id and `plugin_digest`.
struct InspectedPlugin {
  std::string id;
  std::string digest;
};

/// The refusal of a source that is no longer what was inspected.
inline constexpr std::string_view changed_since_read =
    "the source changed after it was read; choose it again to see what it asks for";

/// SHA-256 (lowercase hex) of the plugin tree at `folder` as the install
/// copies it: the names, kinds and contents of its regular files and real
/// folders, links and other entries left out.
[[nodiscard]] std::expected<std::string, support::error::IoError> plugin_digest(const std::filesystem::path& folder);

/// Installs the plugin at `source` into `velmoth/plugins` under the
/// environment root; the installed manifest. What the user gave an
/// installed plugin of the same id (picked folders, approved programs,
/// saved data) passes to the new one when `keep` says so; without `keep`,
/// when both have the same name and author. Nothing passes to a plugin
/// whose id is not installed; without `keep`, its saved data and its file
/// backups are moved aside (the data removed after success, the backups
/// kept under "PluginBackups/.<id>.replaced-<stamp>") once its writes in
/// flight have landed. With `expected`, a source of another id, or whose
/// copy differs from what was inspected, is refused with
/// `changed_since_read` before anything installed is touched. Logs
/// "installed plugin {id} {version}" on success; each failure is an
/// `Unrecoverable` error, logged when made. Sends no event. Blocking; waits
/// for the state lock.
[[nodiscard]] std::expected<PluginManifest, CommandError> install_plugin(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const std::filesystem::path& source,
    std::optional<bool> keep = std::nullopt, const std::optional<InspectedPlugin>& expected = std::nullopt,
    const InstallOptions& options = {});

/// What installing `source` would do, asked before anything is installed.
struct InspectedSource {
  PluginManifest manifest;
  /// `plugin_digest` of the plugin folder read.
  std::string digest;
  /// The installed plugin of the same id, when there is one.
  std::optional<InstalledVersion> replaces;
  /// Whether that plugin has the same name and author.
  bool same_maker = false;

  /// {manifest, digest, replaces: null or {name, version, author, same_maker}}.
  [[nodiscard]] support::json::Value to_json() const;
};

/// Reads and checks the plugin at `source` as `install_plugin` does (an
/// archive is unpacked into a staging folder removed before the answer)
/// and tells which installed plugin it would replace. Changes nothing.
[[nodiscard]] std::expected<InspectedSource, CommandError> inspect_source(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const std::filesystem::path& source,
    const InstallOptions& options = {});

}  // namespace orvandel::commands::plugins
