#pragma once
// All settings of the package-manager library: the creator tool's
// "settings.json" and the program's own "velmoth/settings.json".
//
// The creator tool may leave its file missing or blank, so every save also
// keeps a copy of it, "velmoth/zur-settings-backup.json", which a load uses
// when "settings.json" is missing or blank (with a warning shown to the user).
// A file that is present but cannot be read or decoded fails the load: the
// copy never hides a broken file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <velmoth_vpm/environment/velmoth_settings.hpp>
#include <velmoth_vpm/environment/vpm_settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace velmoth_vpm::environment {

/// The files, relative to the environment root.
inline constexpr std::string_view vpm_settings_path = "settings.json";
inline constexpr std::string_view settings_backup_path = "velmoth/zur-settings-backup.json";
inline constexpr std::string_view velmoth_settings_path = "velmoth/settings.json";

struct Settings {
  VpmSettings vpm;
  bool ignore_official_repository = false;
  bool ignore_curated_repository = false;

  /// Loads all settings; no partial result on failure.
  [[nodiscard]] static io::IoResult<Settings> load(const io::DefaultEnvironmentIo& io);

  /// Writes "settings.json", then the backup copy of it, then the program's
  /// own file; the first failure ends the save and is returned.
  /// `before_rename` runs once the new "settings.json" is written and flushed,
  /// just before it replaces the old one (or, for a file that holds the text
  /// already, in the rename's place): its failure ends the save with
  /// nothing written.
  [[nodiscard]] io::IoResult<void> save(const io::DefaultEnvironmentIo& io,
                                        const std::function<io::IoResult<void>()>& before_rename = {}) const;

  /// The repositories file of the user repositories, in settings order: for
  /// each entry with an address, its text alone when it has no headers, else
  /// the link "zur://vpm/addRepo?url=...&headers%5B%5D=Name%3Avalue..." (the
  /// query form-urlencoded, headers in map order), each line ended by LF.
  /// Entries without an address are left out; so are the official and
  /// curated repositories. The text holds the header values as they are.
  [[nodiscard]] std::string export_repositories() const;

  void set_project_backup_path(std::string_view path);
  void set_default_project_path(std::string_view path);

  friend bool operator==(const Settings&, const Settings&) = default;
};

/// Whether the notice `what` about an experimental setting of the
/// environment at `root` is due: true the first time in this process for
/// that folder and notice, false after. Settings are read again and again;
/// the notice is news once.
[[nodiscard]] bool experimental_notice_due(const std::filesystem::path& root, std::string_view what);

}  // namespace velmoth_vpm::environment
