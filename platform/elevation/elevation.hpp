#pragma once
// Programs that need administrator rights: the editor installers and the
// deletion of installed editors.
//
// On Windows such a program is started through the shell with the verb
// "runas", which raises the system's permission prompt, and waited for. The
// request the shell takes, the installers' parameter text and the deletion's
// PowerShell command line are pure functions here, so that their exact form
// holds on any system. This system has no elevation to ask for, and the
// installs put editors into the user's own folders: `run_and_wait` runs the
// program as the user, and `delete_tree` deletes natively.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace platform::elevation {

/// How the started program's window shows (the Win32 show-window values).
enum class Show : std::int32_t { Hidden = 0, Normal = 1 };

/// The fields of the shell request (`SHELLEXECUTEINFOW`) of an elevated
/// start; every field not named here is zero or none. Texts are UTF-16 with
/// their terminating NUL.
struct ShellRequest {
  std::uint32_t cb_size = 0;
  std::uint32_t mask = 0;
  bool has_owner_window = false;
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  bool has_directory = false;
  std::int32_t show = 0;
};

/// The size of `SHELLEXECUTEINFOW` on x86-64, and the mask that keeps the
/// process handle (`SEE_MASK_NOCLOSEPROCESS`).
inline constexpr std::uint32_t shell_request_size = 112;
inline constexpr std::uint32_t see_mask_nocloseprocess = 0x40;

/// The request for `program` with the parameter text, shown as `show`:
/// verb "runas", no owner window, no working folder.
[[nodiscard]] ShellRequest shell_request(std::string_view program, std::string_view parameters, Show show);

/// `text` (UTF-8) as UTF-16 with a terminating NUL; each invalid sequence
/// becomes U+FFFD, characters above U+FFFF surrogate pairs.
[[nodiscard]] std::u16string wide_with_nul(std::string_view text);

/// The installers' one parameter: "/D=" and the folder, unquoted, also when
/// it holds blanks (the installer reads the rest of its command line as the
/// folder).
[[nodiscard]] std::string installer_parameters(std::string_view target_folder);

/// The PowerShell script that deletes `path`, a folder with everything in
/// it, else the file. The path is never part of the script's code: it is
/// carried as Base64 of its UTF-16LE bytes, decoded inside the script into a
/// variable that is used with `-LiteralPath`, so the script is fixed text and
/// Base64 characters, whatever quotes or code the path holds.
[[nodiscard]] std::string deletion_script(std::string_view path);

/// Standard Base64 (RFC 4648, "+" and "/", "=" padding) of the UTF-16LE
/// bytes of `text` (UTF-8; invalid sequences as U+FFFD): what PowerShell's
/// `-EncodedCommand` takes.
[[nodiscard]] std::string utf16le_base64(std::string_view text);

/// The program and parameters of the elevated deletion of `path`.
inline constexpr std::string_view powershell_program = "powershell.exe";
[[nodiscard]] std::string deletion_parameters(std::string_view path);

/// A Win32 error code in its HRESULT form: 0x8007 and the code's low 16 bits;
/// 0 and codes that are HRESULTs already (highest bit set) stay as they are.
[[nodiscard]] std::uint32_t hresult_from_win32(std::uint32_t code);

/// The system's description of an error: its message, a blank, and the
/// HRESULT form of the code in parentheses, "0x" and eight upper-case hex
/// digits ("Access is denied. (0x80070005)").
[[nodiscard]] std::string error_description(std::string_view message, std::uint32_t win32_code);

/// Why an elevated run gave no exit code.
struct Failure {
  enum class Kind {
    NotLaunched,      ///< the start failed (on Windows also a declined prompt)
    NoProcessHandle,  ///< started, but nothing to wait on
    ExitCodeUnknown,  ///< ended, but its exit code cannot be read
  };
  Kind kind = Kind::NotLaunched;
  /// The system's description of the error; empty for `NoProcessHandle`.
  std::string description;
};

/// Starts `program` and waits for its end without a time limit; its exit
/// code. Here the program runs as the user, with the parameter text as its
/// one argument (none when it is empty), the program's standard streams for
/// a shown window and the null device for a hidden one. A program ended by a
/// signal has no exit code (`ExitCodeUnknown`). Blocking.
[[nodiscard]] std::expected<std::uint32_t, Failure> run_and_wait(std::string_view program,
                                                                 std::string_view parameters, Show show);

/// Deletes `path` as the deletion script does: a folder with everything in
/// it, anything else as a file. Links are never followed: a link is removed
/// as itself, and a folder tree's links are removed without touching what
/// they point to. A read-only folder is made writable before it is emptied,
/// and a file system mounted below the tree is left alone (and named in the
/// error), as `rm --one-file-system` does (`support::fs::remove_tree`). A
/// path that is not there is no error. Blocking.
[[nodiscard]] std::expected<void, support::error::IoError> delete_tree(const std::filesystem::path& path);

}  // namespace platform::elevation
