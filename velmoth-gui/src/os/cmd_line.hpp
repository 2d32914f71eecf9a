#pragma once
// Starting a program detached, as the Unity launch does, and the command
// line through which the Windows build does it: `cmd.exe` is given
//
//   /E:ON /V:OFF /d /c start /b "<title>" "<program>" "<item>" ...
//
// with every text in cmd quoting, so that the interpreter expands nothing
// and the program splits its command line back into exactly the texts given.
// The line is built by pure functions, kept and tested on every system; on
// Linux `start_command` runs the program itself, with no interpreter.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <orvandel/os/os.hpp>

namespace orvandel::os {

/// What precedes the title on the interpreter's command line (28 characters,
/// ending with a blank).
inline constexpr std::u16string_view start_command_prefix = u"/E:ON /V:OFF /d /c start /b ";

/// Appends `text` (UTF-8; a byte that is not becomes U+FFFD) in cmd quoting:
/// between double quotes; a line feed dropped; a double quote as two, after
/// doubling the backslashes right before it; a run of backslashes at the end
/// doubled too, so that it cannot escape the closing quote; '%' as
/// "%%cd:~,%", which the interpreter expands to a lone '%'; characters above
/// U+FFFF as surrogate pairs; everything else as it is.
void append_cmd_quoted(std::u16string& out, std::string_view text);
[[nodiscard]] std::u16string cmd_quoted(std::string_view text);

/// `start_command_prefix`, then the quoted title, program and items, each
/// after one blank.
[[nodiscard]] std::u16string start_command_line(std::string_view title, std::string_view program,
                                                std::span<const std::string> items);

/// Starts `program` with `items` as its arguments and does not wait for it:
/// no shell, a session of its own, standard streams on the null device,
/// reaped when it ends. Fails when the program cannot be started. (`title`
/// names the console window on Windows and is unused here.)
[[nodiscard]] IoResult start_command(std::string_view title, const std::filesystem::path& program,
                                     std::span<const std::string> items);

}  // namespace orvandel::os
