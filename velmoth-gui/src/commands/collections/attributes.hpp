#pragma once
// The descriptive attributes of one collection and the banner picker. Each
// setter changes its own field of the first collection of `id` under the
// collections lock, stamps it and saves ("collection not found" when there
// is none); the picker only answers a path.
//
//   collections_set_status        {id, status?}      status as sent (none clears)
//   collections_set_tags          {id, tags}         the cleaned tags
//   collections_set_category      {id, category?}    trimmed, absent when empty
//   collections_set_cover         {id, coverPath?}   as sent
//   collections_set_banner        {id, bannerPath?}  as sent; the focus stays
//   collections_set_banner_focus  {id, focusY?}      0..255, stored as at most 100
//   collections_pick_banner       {}                 the chosen image's path | null
//   collections_picture_gone      {path}             true when a stored picture's file is gone

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::collections {

/// The highest focus stored; higher ones are stored as this.
inline constexpr std::uint8_t max_banner_focus = 100;

/// Each entry trimmed of Unicode white space; empty ones dropped, and every
/// entry whose full lower-case form came before (the first spelling kept).
[[nodiscard]] std::vector<std::string> clean_tags(const std::vector<std::string>& tags);

[[nodiscard]] std::expected<void, CommandError> collections_set_status(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                       const WallClock& clock, std::string_view id,
                                                                       std::optional<std::string> status);
[[nodiscard]] std::expected<void, CommandError> collections_set_tags(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                     const WallClock& clock, std::string_view id,
                                                                     const std::vector<std::string>& tags);
[[nodiscard]] std::expected<void, CommandError> collections_set_category(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    const std::optional<std::string>& category);
[[nodiscard]] std::expected<void, CommandError> collections_set_cover(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                      const WallClock& clock, std::string_view id,
                                                                      std::optional<std::string> cover_path);
[[nodiscard]] std::expected<void, CommandError> collections_set_banner(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                       const WallClock& clock, std::string_view id,
                                                                       std::optional<std::string> banner_path);
/// `focus` is the decoded 0..255 value (none clears).
[[nodiscard]] std::expected<void, CommandError> collections_set_banner_focus(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    std::optional<std::uint8_t> focus);

/// The options of the banner picker: one open dialog of one file with the
/// filter "Images" (png, jpg, jpeg, webp, gif, bmp in any letter case).
[[nodiscard]] shell::FileDialogOptions banner_dialog_options();

/// Shows the picker owned by `window` and answers the chosen file's path as
/// text (bytes that are not UTF-8 become U+FFFD), or none when cancelled.
/// Takes no lock.
[[nodiscard]] std::optional<std::string> collections_pick_banner(const shell::Dialogs& dialogs,
                                                                 std::string_view window);

/// Whether no picture can ever be read at `path` again: it is not absolute,
/// nothing is there (or a part of it is no folder), or what is there, links
/// followed, is no regular file. Any other failure to look (no permission,
/// an input/output error) confirms nothing and answers false.
[[nodiscard]] bool picture_file_gone(const std::filesystem::path& path);

/// Whether `path` is stored as the cover or the banner of a group or as the
/// cover of a collection, and its file is gone (`picture_file_gone`). The
/// interface clears a stored picture that failed to load only on true: a
/// failed load alone may be a passing one. A path no record stores answers
/// false, so this tells nothing of files the user did not pick.
[[nodiscard]] bool collections_picture_gone(const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock,
                                            std::string_view path);

}  // namespace orvandel::commands::collections
