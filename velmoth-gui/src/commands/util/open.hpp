#pragma once
// Handing paths and links to the desktop: `util_open`, `util_open_url`,
// `util_open_url_nocheck`, `util_reveal_in_explorer` and
// `util_is_bad_hostname`.
//
// `util_open` never starts a program: an existing regular file that is a
// `.desktop` launcher or has an execute bit is shown selected in the file
// manager instead of being handed to the opener. Every text reaches the
// opener as one argument, never through a shell.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

inline constexpr std::string_view util_target = "orvandel::commands::util";

using IoResult = std::expected<void, support::error::IoError>;

/// The desktop hand-over, as a managed state of the application (start-up
/// registers `system()`, tests and the test host their own).
struct Opener {
  /// Opens a file, folder or URL with its default handler; returns once the
  /// hand-over has finished.
  std::function<IoResult(std::string_view item)> open;
  /// Shows the item selected in the file manager.
  std::function<IoResult(std::string_view path)> reveal;

  /// `xdg-open` and the file manager of the session (`os::reveal_in_explorer`).
  [[nodiscard]] static Opener system();
};

/// What `util_open` does with a path that does not exist.
enum class OpenIfNotExists { ErrorIfNotExists, CreateFolderIfNotExists, OpenParentIfNotExists };

/// Reads an `OpenIfNotExists`: its name as a text, or an object with that
/// name as its one key holding null; names match exactly.
[[nodiscard]] support::json::Result<OpenIfNotExists> read_open_if_not_exists(const support::json::Value& value);

/// Whether `url` is an absolute URL (WHATWG rules) whose scheme is http or
/// https, or also unityhub when `allow_unityhub`.
[[nodiscard]] bool is_openable_url(std::string_view url, bool allow_unityhub);

/// Whether handing this existing path to the opener could start a program:
/// a regular file (links followed) with an execute bit, named "*.desktop"
/// (any letter case) itself or at the end of its links, or holding a
/// "[Desktop Entry]" header near its start (or that cannot be read).
[[nodiscard]] bool launches_program(const std::filesystem::path& path);

/// The five commands above; `util_open` creates folders on `blocking`.
void define_open_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::util
