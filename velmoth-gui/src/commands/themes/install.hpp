#pragma once
// Installing a theme from a folder or a ".zip" archive that holds one.
//
// An archive is capped from its central directory before anything is
// unpacked, and unpacked into a hidden staging folder `.staging-<stamp>`
// made exclusively (a random suffix when the name is taken). The theme is
// copied into a hidden sibling `.installing-<stamp>` first; only then is an
// installed theme of the same id moved aside, the new one moved into place
// and the old one removed, and any failure puts the old one back. So an
// installed theme is never lost, and its own folder (or one inside it) may
// be the source of a reinstall. A run removes only the hidden folders it
// made.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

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
};

/// Installs the theme at `source` into the themes folder under `root`; the
/// installed manifest. Logs "installed theme {id} {version}" on success;
/// each failure is an `Unrecoverable` error, logged when made. Emits
/// nothing (the command does). Blocking.
[[nodiscard]] std::expected<ThemeManifest, records::CommandError> themes_install(const std::filesystem::path& root,
                                                                                 const std::filesystem::path& source,
                                                                                 const InstallOptions& options = {});

}  // namespace orvandel::commands::themes
