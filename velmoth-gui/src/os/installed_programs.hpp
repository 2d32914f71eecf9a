#pragma once
// The programs installed on the system, as the features that look for them
// (Blender's detection, the programs a plugin may propose) read them. One
// interface, `InstalledProgramSource`, over two sources:
//
//   desktop entries   this system's: the `applications/*.desktop` files of
//                     $XDG_DATA_HOME (else ~/.local/share) and of each
//                     $XDG_DATA_DIRS folder (default
//                     "/usr/local/share:/usr/share"), in that order
//   uninstall entries Windows': the sub-keys of the three uninstall keys of
//                     the registry, read through `UninstallRegistry` (here
//                     only tests fill one)
//
// Both are read anew on every call; nothing is kept.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>

namespace orvandel::os {

/// One program a search found.
struct InstalledProgram {
  /// The name the system shows, as stored.
  std::string name;
  /// None when the source has none.
  std::optional<std::string> version;
  /// The folder it is installed in, as stored.
  std::string location;
  /// The full paths of its programs.
  std::vector<std::string> executables;

  friend bool operator==(const InstalledProgram&, const InstalledProgram&) = default;
};

/// The programs whose name, ASCII letters lower-cased, contains `key` (a
/// text already lower-cased the same way), in the order found.
using InstalledProgramSource = std::function<std::vector<InstalledProgram>(std::string_view key)>;

/// `text` with the ASCII letters A to Z lower-cased; other bytes unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// ---- desktop entries ----

/// What the "[Desktop Entry]" group of a desktop entry says; the
/// localised keys (`Name[de]`) and other groups are not read, and of a key
/// given twice the first counts.
struct DesktopEntry {
  std::string name;
  std::string type;
  bool hidden = false;
  /// The program `Exec` starts: its first word with the value's escapes
  /// and the word's quotes removed; empty without `Exec`.
  std::string program;

  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

/// The entry of a desktop file's text; none without a "[Desktop Entry]"
/// group.
[[nodiscard]] std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

/// The `applications` folders searched, in order (relative folders in the
/// variables are passed over).
[[nodiscard]] std::vector<std::filesystem::path> desktop_entry_folders(const platform::known_folder::Sources& sources);

/// Every desktop entry of those folders, folder by folder in listing
/// order: files named "*.desktop" that are regular files (links followed),
/// each read up to 64 KiB; others, and files that cannot be read, are
/// passed over.
[[nodiscard]] std::vector<DesktopEntry> read_desktop_entries(const platform::known_folder::Sources& sources);

/// The file a desktop entry's program names: an absolute path as it is, a
/// bare name found in the absolute folders of $PATH in order; none unless
/// that is a regular file with an execute bit (links followed).
[[nodiscard]] std::optional<std::string> program_file(std::string_view program,
                                                      const platform::known_folder::Sources& sources);

/// The "Type=Application" entries, not `Hidden`, whose `Name` holds `key`
/// and whose program is found: `name` is `Name`, `version` none,
/// `executables` that one program and `location` its folder. Entries of a
/// program found before are passed over.
[[nodiscard]] std::vector<InstalledProgram> desktop_entry_programs(const platform::known_folder::Sources& sources,
                                                                   std::string_view key);

// ---- uninstall entries ----

/// A registry value as the uninstall rules see it: its type, and its text
/// already decoded (trailing NULs dropped, an expandable string not
/// expanded).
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
  /// The names of the sub-keys of a key in the registry's order; none when
  /// the key cannot be opened.
  std::function<std::optional<std::vector<std::string>>(RegistryRoot, std::string_view key)> subkeys;
  /// A value of a key; none when the key or the value cannot be read.
  std::function<std::optional<RegistryValue>(RegistryRoot, std::string_view key, std::string_view name)> value;
};

/// A value's text: the parts of a multi-string joined by line feeds; none
/// when the value is missing or not one of the three string types.
[[nodiscard]] std::optional<std::string> registry_text(const std::optional<RegistryValue>& value);

/// The full paths of the programs in an install folder; empty when it
/// cannot be listed.
using ExecutableLister = std::function<std::vector<std::string>(std::string_view location)>;

/// The uninstall entries below `UNINSTALL_KEYS`, key after key, whose
/// `DisplayName` holds `key` and whose `InstallLocation` is not empty and
/// not the location of an earlier hit: `name` and `location` as read,
/// `version` the `DisplayVersion` (none when unreadable) and `executables`
/// what `list` finds in the location.
[[nodiscard]] std::vector<InstalledProgram> registry_programs(const UninstallRegistry& registry, std::string_view key,
                                                              const ExecutableLister& list);

/// This system's source: the desktop entries, with the variables read at
/// each call.
[[nodiscard]] InstalledProgramSource system_program_source(
    platform::known_folder::Sources sources = platform::known_folder::system_sources());

}  // namespace orvandel::os
