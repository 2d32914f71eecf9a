#pragma once
// The desktop trash: files and folders moved there keep a record of where
// they came from and when, so a file manager can put them back.
//
// A path on the same file system as the user's data folder goes to the home
// trash, "$XDG_DATA_HOME/Trash" (else "~/.local/share/Trash"). A path on
// another file system goes to the trash at the top of that file system:
//
//   "$top/.Trash/$uid"   when "$top/.Trash" is a real folder (not a link)
//                        with the sticky bit, and "$uid" in it is ours
//   "$top/.Trash-$uid"   otherwise
//
// where "ours" means a real folder owned by this user, with the permission
// bits 0700, on that file system; its "files" and "info" folders likewise.
// A missing folder is created so. Nothing is moved into a folder that fails
// the test: another user could have planted it, or a link to somewhere that
// is not ours. When neither top trash can be used, the entry is copied into
// the home trash and then removed from where it was; when that fails too,
// nothing is removed and the error says why.
//
// Each trashed entry is "files/<name>" with "info/<name>.trashinfo" beside
// it; a taken name gets ".1", ".2", ... appended.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace platform::os {

inline constexpr std::string_view trash_target = "platform::os::trash";

struct TrashOptions {
  /// The environment (XDG_DATA_HOME, HOME); the process environment when empty.
  std::function<std::optional<std::string>(std::string_view)> env{};
  /// The top folder of the file system that holds a path; found from the
  /// device numbers of its parents when empty.
  std::function<std::filesystem::path(const std::filesystem::path&)> top_folder{};
};

/// Moves the file or folder (a folder with its whole tree; a symbolic link as
/// the link) into the trash.
[[nodiscard]] std::expected<void, support::error::IoError> move_to_trash(const std::filesystem::path& path,
                                                                         const TrashOptions& options = {});

/// The home trash folder that `move_to_trash` uses.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> home_trash_folder(
    const TrashOptions& options = {});

/// A path as the "Path=" value of a trash record: every byte but the
/// unreserved characters and "/" percent-encoded.
std::string trash_info_path(std::string_view path);

}  // namespace platform::os
