#pragma once
// The user's known folders. On Windows these come from the shell; here they are
// found the way the desktop conventions of this system place them:
//
//   LocalAppData  $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share
//   AppData       $APPDATA,      else $XDG_CONFIG_HOME, else ~/.config
//   ProgramFiles  $PROGRAMFILES (also spelled $ProgramFiles), else the home folder
//                 (Unity Hub installs editors under ~/Unity/Hub/Editor here)
//   AllUsersProfile  $ALLUSERSPROFILE, else /etc
//
// A variable that is empty or holds a relative path is passed over; the home
// folder is $HOME, else the user's entry in the password database.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>

namespace platform::known_folder {

enum class KnownFolder { LocalAppData, AppData, ProgramFiles, AllUsersProfile };

/// Where the lookup takes its facts from; tests hand in their own.
struct Sources {
  /// The value of an environment variable, none when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> env;
  /// The user's home folder from the password database, none when unknown.
  std::function<std::optional<std::string>()> home_from_user_database;
};

/// The process environment and the password database.
Sources system_sources();

/// The folder, or a not-found error "LocalAppData not found", "AppData not
/// found" or "ProgramFiles not found" (all-users profile: always found).
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> find(KnownFolder folder,
                                                                    const Sources& sources);

/// The user's home folder ($HOME, else the password database), or a
/// not-found error "Failed to get home directory".
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> home_folder(const Sources& sources);

/// The user's own folders (desktop, documents, downloads, music, pictures,
/// videos, templates, public) as `user-dirs.dirs` names them, read from
/// $XDG_CONFIG_HOME (else ~/.config); none when the file cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> user_folders(const Sources& sources);

/// The folders of a `user-dirs.dirs` text: each line `XDG_<NAME>_DIR="value"`
/// (leading blanks allowed, "#" starts a comment line) whose value is
/// "$HOME" or begins "$HOME/" (relative to `home`) or "/"; a backslash in the
/// value escapes the next character. Other lines are passed over.
[[nodiscard]] std::vector<std::filesystem::path> parse_user_dirs(std::string_view text,
                                                                 const std::filesystem::path& home);

/// `find` with the system's sources.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> local_app_data();
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> app_data();
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> home();
[[nodiscard]] std::vector<std::filesystem::path> user_folders();

}  // namespace platform::known_folder
