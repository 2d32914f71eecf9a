#pragma once
// The creator tool's settings file "settings.json" in the environment root.
//
// The creator tool owns this file's format, so the record keeps it whole: the
// nineteen keys this library knows, each with its JSON type, and every other
// top-level key with its value, in the order of first appearance. A load then
// a save therefore loses nothing the creator tool wrote at the top level; it
// writes the known keys first in their fixed order and the others after them.
//
// Reading refuses a known key given twice ("duplicate field `{}`"); another
// key given twice keeps its first place and its last value. Text after the
// top-level object is not read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <velmoth_vpm/environment/settings_records.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::environment {

/// The top-level object of "settings.json". Absent keys read as the defaults
/// below, so an empty object reads as a default-constructed record.
struct AsJson {
  std::string path_to_unity_exe;                       // pathToUnityExe
  std::string path_to_unity_hub;                       // pathToUnityHub
  std::optional<std::vector<std::string>> user_projects;  // userProjects, null: none
  std::vector<std::string> unity_editors;              // unityEditors
  support::json::Object preferred_unity_editors;       // preferredUnityEditors
  std::optional<std::string> default_project_path;     // defaultProjectPath, null: none
  std::int64_t last_ui_state = 0;                      // lastUIState
  bool skip_unity_auto_find = false;                   // skipUnityAutoFind
  std::vector<std::filesystem::path> user_package_folders;  // userPackageFolders
  support::json::Object window_size_data;              // windowSizeData
  bool skip_requirements = false;                      // skipRequirements
  std::string last_news_update;                        // lastNewsUpdate
  bool allow_pii = false;                              // allowPii
  std::optional<std::string> project_backup_path;      // projectBackupPath, null: none
  bool show_prerelease_packages = false;               // showPrereleasePackages
  bool track_community_repos = false;                  // trackCommunityRepos
  std::uint64_t selected_providers = 0;                // selectedProviders
  std::string last_selected_project;                   // lastSelectedProject
  std::vector<UserRepoSetting> user_repos;             // userRepos
  /// Every other top-level key, in order of first appearance. Never holds one
  /// of the nineteen keys above.
  support::json::Object other_keys;

  friend bool operator==(const AsJson&, const AsJson&) = default;
};

/// Reads the record from a reader positioned before the top-level value.
[[nodiscard]] support::json::Result<AsJson> read_as_json(support::json::Reader& reader);

/// The file's text, or an invalid-data error "path contains invalid UTF-8
/// characters" when a path of the record is not UTF-8.
[[nodiscard]] io::IoResult<std::string> write_as_json(const AsJson& record);

/// The creator tool's settings as the library holds them.
struct VpmSettings {
  AsJson as_json;

  /// Loads the settings at `path` through any file access (relative to its
  /// root): absent when the file is missing or blank, else the record or an
  /// error ("syntax error loading {path}: {reader's text}"). Logs the outcome
  /// at debug level.
  template <io::EnvironmentIo Io>
  [[nodiscard]] static io::IoResult<std::optional<VpmSettings>> load_from(const Io& io,
                                                                          const std::filesystem::path& path) {
    return loaded(utils::load_json_file(io, path, [](support::json::Reader& r) { return read_as_json(r); }),
                  path);
  }

  /// Saves to `path`, making its folder first, through the temporary-file save,
  /// readable and writable by its owner only (the file holds request headers).
  [[nodiscard]] io::IoResult<void> save_to(const io::DefaultEnvironmentIo& io, const std::filesystem::path& path) const;

  friend bool operator==(const VpmSettings&, const VpmSettings&) = default;

 private:
  /// The outcome of a load, logged.
  [[nodiscard]] static io::IoResult<std::optional<VpmSettings>> loaded(io::IoResult<std::optional<AsJson>> record,
                                                         const std::filesystem::path& path);
};

}  // namespace velmoth_vpm::environment
