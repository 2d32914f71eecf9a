#pragma once
// How this copy of the program is installed. An installation records its
// folder in "orvandel/install-path" of the local data folder (per user) or of
// the all-users folder (machine-wide), one line written by whatever put the
// release in place; without such a file the copy is a portable one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvandel::updater {

/// The registered installation folder, exactly as stored after trimming:
/// the current user's when `current_user`, else the machine-wide one.
[[nodiscard]] std::optional<std::string> installer_app_path(bool current_user);

/// `installer_app_path` with one level of link resolution.
[[nodiscard]] std::optional<std::string> installer_app_path_in(bool current_user);

/// The text of a registration: trailing NUL characters and line ends removed.
[[nodiscard]] std::string trim_registration_text(std::string_view text);

/// The path of a registry value on the installer's Windows form: types 1, 2
/// and 7 (string, expandable string, multi-string) of UTF-16 data with the
/// trailing NUL code units removed; none for other types.
[[nodiscard]] std::optional<std::string> registry_app_path(std::uint32_t type, std::string_view data);

/// The target of `path` when it is a symbolic link (one level, as stored),
/// else `path` unchanged.
[[nodiscard]] std::string resolve_link_once(const std::string& path);

/// The folder of `path` (without its last component); none when it has none.
[[nodiscard]] std::optional<std::string> parent_folder(const std::string& path);

/// Both texts lower-cased by the full Unicode mapping, then compared.
[[nodiscard]] bool paths_equal_ignoring_case(std::string_view a, std::string_view b);

/// Component by component: letter case counts, repeated and trailing
/// separators do not.
[[nodiscard]] bool paths_equal_by_components(std::string_view a, std::string_view b);

/// The running program: `program_path` when given, else what /proc/self/exe
/// names; none when the system names none.
[[nodiscard]] std::optional<std::string> running_program_path(const std::optional<std::string>& program_path);

/// `util_orvandel_install_info`'s answer.
struct InstallInfo {
  std::string exe_path;
  std::optional<std::string> install_dir;
  std::string kind;  ///< "user", "machine" or "portable"
};

[[nodiscard]] InstallInfo install_info(const std::optional<std::string>& program_path);

}  // namespace orvandel::updater
