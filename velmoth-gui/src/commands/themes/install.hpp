#pragma once
// Installing a theme from a folder or a ".zip" archive that holds one.
//
// An archive is capped from its central directory before anything is
// unpacked, and unpacked into a hidden staging folder `.staging-<stamp>`
// made exclusively (a random suffix when the name is taken). The theme is
// copied into a hidden sibling `.installing-<stamp>` first; only then are
// the new one and an installed theme of the same id swapped in one step and
// the old one removed (where the file system cannot swap, the old one is
// moved aside and the new one into place, and any failure puts the old one
// back). So an
// installed theme is never lost, and its own folder (or one inside it) may
// be the source of a reinstall. A run removes only the hidden folders it
// made, and holds each of them (a folder lock, also on a theme it moves
// aside) while it works, so that `remove_stale_installs` at another copy's
// start tells them from those a killed run left.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include <platform/os/exchange.hpp>

#include <orvandel/commands/themes/manifest.hpp>
#include <orvandel/records/command_error.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>
#include <orvandel/utils/folder_copy.hpp>

namespace orvandel::commands::themes {

inline constexpr std::string_view themes_target = "orvandel::commands::themes";
inline constexpr std::string_view installed_themes_changed_event = "installed-themes-changed";
inline constexpr utils::ArchiveCaps theme_archive_caps{
    .unpacked_bytes = 64ULL * 1024 * 1024, .entries = 10'000, .message = "the theme archive is too large"};

struct InstallOptions {
  /// Copies one file of the theme (tests inject failures).
  utils::CopyFileFn copy_file = utils::copy_one_file;
  utils::ArchiveCaps caps = theme_archive_caps;
  /// Swaps the new copy and an installed theme in one step (tests stand in
  /// for it); the file system's when empty.
  platform::os::ExchangeFunction exchange;
  /// Renames a folder (tests stand in for it); the file system's when empty.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

/// Installs the theme at `source` into the themes folder under `root`; the
/// installed manifest. Logs "installed theme {id} {version}" on success;
/// each failure is an `Unrecoverable` error, logged when made. Emits
/// nothing (the command does). Blocking.
[[nodiscard]] std::expected<ThemeManifest, records::CommandError> themes_install(const std::filesystem::path& root,
                                                                                 const std::filesystem::path& source,
                                                                                 const InstallOptions& options = {});

/// Removes from the themes folder `themes` the hidden folders of installs
/// that no running install holds (".staging-<stamp>", ".installing-<stamp>",
/// a random "-<8 hex>" suffix allowed): those of a run that was killed. A
/// theme moved aside (".installing-<stamp>-previous") goes back under its id
/// when a kill left no theme of that id, else it is removed; one whose id
/// cannot be told (neither it nor its run's copy reads) is kept. Other names
/// are left alone; failures are ignored. Blocking.
void remove_stale_installs(const std::filesystem::path& themes);

}  // namespace orvandel::commands::themes
