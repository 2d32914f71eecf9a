#pragma once
// `plugin_launch` (id, exe, args): starts a program approved for the plugin
// (apps.hpp) and does not wait for it; null once it has started. It
// requires the "launch" grant.
//
// `exe` and every approved text are resolved to the final path of an
// existing file (links, "." and ".." resolved); the first approved text with
// the same final path approves the program, and that final path is the file
// run, so a text or link changed after the check cannot start another file.
// The child gets the `exe` text as its own name (argv[0]), the folder part of
// the `exe` text as its working folder, this program's environment and
// standard streams, a session of its own, and `args` unchanged as separate
// arguments (no shell). Each argument must be a plain flag or an existing
// file (not a folder) in a folder picked for the plugin; a relative one is
// taken from the program's working folder, where the program will look for
// it.
//
// Flags still pass values to an approved program ("--out=x"), which can
// steer what it does; only the user's approval of the program bounds that.

#include <filesystem>
#include <optional>
#include <string_view>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// Whether `text` is a plain flag: one or more "-", then at least one
/// character, every one an ASCII letter or digit or one of "-", ".", "=",
/// "_".
[[nodiscard]] bool is_plain_flag(std::string_view text);

/// The final path of an existing file that is not a folder (links, "." and
/// ".." resolved, relative to this program's working folder); none when
/// there is none.
[[nodiscard]] std::optional<std::filesystem::path> final_file_path(std::string_view text);

void define_launch_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::plugins
