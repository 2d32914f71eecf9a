#pragma once
// Where the system's installed programs say Blender lies: on Windows the
// install locations of the uninstall entries in the registry, here the
// folders of the programs of desktop entries. Neither kind of location is
// searched or probed by the callers.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>

namespace orvandel::blender {

/// The folders installed programs named "...blender..." report, in order.
using InstallLocations = std::function<std::vector<std::string>()>;

/// The folder of the program a desktop entry starts, when its `Name` holds
/// "blender" in any ASCII letter case and its `Exec` program (quotes
/// removed; field codes and arguments ignored) is an absolute path; none
/// otherwise. Only the "[Desktop Entry]" group is read.
[[nodiscard]] std::optional<std::string> desktop_entry_location(std::string_view text);

/// The locations of the ".desktop" files of `$XDG_DATA_HOME/applications`
/// (else ~/.local/share/applications) and of the `applications` folder of
/// each `$XDG_DATA_DIRS` folder (default "/usr/local/share:/usr/share"),
/// in that order; files that cannot be read, or are not regular files, are
/// passed over, and each is read up to 64 KiB.
[[nodiscard]] std::vector<std::string> desktop_entry_locations(const platform::known_folder::Sources& sources);

/// A registry value as the uninstall rules see it.
struct RegistryValue {
  enum class Type { String, ExpandString, MultiString, Other };
  Type type = Type::String;
  /// One text, or the parts of a multi-string.
  std::vector<std::string> parts;
};

enum class RegistryRoot { LocalMachine, CurrentUser };

struct UninstallKey {
  RegistryRoot root;
  std::string_view subkey;
};

/// The uninstall keys read, in this order.
inline constexpr std::array<UninstallKey, 3> UNINSTALL_KEYS = {{
    {RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
}};

/// What the uninstall rules read of the registry.
struct UninstallRegistry {
  /// The names of the subkeys of a key in the registry's order; none when
  /// the key cannot be opened.
  std::function<std::optional<std::vector<std::string>>(RegistryRoot, std::string_view key)> subkeys;
  /// A value of a key; none when the key or the value cannot be read.
  std::function<std::optional<RegistryValue>(RegistryRoot, std::string_view key, std::string_view name)> value;
};

/// The non-empty "InstallLocation" texts, unchanged, of the entries below
/// `UNINSTALL_KEYS` whose "DisplayName" holds "blender" in any ASCII letter
/// case; a value that is missing or not a string counts as empty.
[[nodiscard]] std::vector<std::string> registry_install_locations(const UninstallRegistry& registry);

/// This system's source: the desktop entries.
[[nodiscard]] InstallLocations system_install_locations(
    platform::known_folder::Sources sources = platform::known_folder::system_sources());

}  // namespace orvandel::blender
