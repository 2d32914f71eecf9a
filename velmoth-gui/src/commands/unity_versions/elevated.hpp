#pragma once
// The elevated runs of the Unity installs and uninstalls: a program started
// with administrator rights and waited for, an installer run into a target
// folder, and the deletion of an installed editor or module.
//
// Each answers the started program's exit code, which its caller judges
// (0 is success), or a `CommandError` when no exit code came:
//
//   "Windows didn't launch this operation elevated — the permission prompt was likely declined or dismissed: {}"
//   "Launched, but Windows returned no process handle to wait on"
//   "couldn't determine whether the elevated operation finished successfully: {}"
//
// All three block until the program has ended; callers run them on the
// blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include <platform/elevation/elevation.hpp>

#include <orvandel/commands/command_error.hpp>

namespace orvandel::commands::unity_versions {

/// What starts a program elevated and waits for it; the system's
/// (`platform::elevation::run_and_wait`) when empty. Tests pass their own.
using ElevatedRunner = std::function<std::expected<std::uint32_t, platform::elevation::Failure>(
    std::string_view program, std::string_view parameters, platform::elevation::Show show)>;

/// Runs `program` elevated with the parameter text and waits for it. A
/// failure is logged at error level on "orvandel::commands".
[[nodiscard]] std::expected<std::uint32_t, CommandError> run_elevated_and_wait(
    std::string_view program, std::string_view parameters, platform::elevation::Show show,
    const ElevatedRunner& runner = {});

/// Runs the installer with the one parameter "/D={target}" (unquoted), its
/// window shown. Paths that are not valid UTF-8 have each invalid sequence
/// replaced by U+FFFD.
[[nodiscard]] std::expected<std::uint32_t, CommandError> run_installer_elevated(
    const std::filesystem::path& installer, const std::filesystem::path& target, const ElevatedRunner& runner = {});

/// Deletes the folder tree or file at `path`. On Windows an elevated, hidden
/// PowerShell does it (`platform::elevation::deletion_parameters`); here the
/// user's own rights suffice and it is deleted natively, links never
/// followed: 0 once it is gone, 1 when it could not be deleted (the reason is
/// logged at error level on "orvandel::commands").
[[nodiscard]] std::expected<std::uint32_t, CommandError> delete_path_elevated(const std::filesystem::path& path);

}  // namespace orvandel::commands::unity_versions
