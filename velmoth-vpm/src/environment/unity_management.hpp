#pragma once
// The Unity editors the project database knows (collection "unityVersions",
// shared with the creator tool), and where Unity Hub is.
//
// The database functions change the open database in memory only; the
// caller connects and saves (`velmoth_litedb::ProjectDatabase`).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <platform/path/path.hpp>
#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_vpm/environment/vpm_settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::environment {

inline constexpr std::string_view UNITY_VERSIONS_COLLECTION = "unityVersions";

/// One editor: `Path` (the executable, as given), `Version` (text, or Null),
/// `LoadedFromHub` (found through Unity Hub), and `_id` once stored. Fields
/// written by other programs are kept.
struct UnityVersionRecord {
  velmoth_litedb::bson::BsonDocument document;
};

/// Stores a new record `Path`, `Version`, `LoadedFromHub` (an `_id` is
/// added). An editor already listed is not looked for. A failed insert is an
/// invalid-data error with the insert's text.
[[nodiscard]] io::IoResult<void> add_unity_installation(velmoth_litedb::file_io::DatabaseFile& db,
                                                        std::string_view path,
                                                        const std::optional<version::UnityVersion>& unity_version,
                                                        bool loaded_from_hub);

/// Copies of every record, in `_id` order; none without the collection.
[[nodiscard]] std::vector<UnityVersionRecord> get_unity_installations(const velmoth_litedb::file_io::DatabaseFile& db);

/// Deletes the stored record of the record's `_id`; an unknown or missing
/// `_id` changes nothing.
void remove_unity_installation(velmoth_litedb::file_io::DatabaseFile& db, const UnityVersionRecord& record);

// ---- Unity Hub ----

inline constexpr std::string_view UNITY_HUB_REGISTRY_KEY = "Software\\Unity Technologies\\Hub";
inline constexpr std::string_view UNITY_HUB_REGISTRY_VALUE = "InstallLocation";
inline constexpr std::string_view UNITY_HUB_EXE = "Unity Hub.exe";
inline constexpr std::string_view DEFAULT_WINDOWS_UNITY_HUB = "C:\\Program Files\\Unity Hub\\Unity Hub.exe";

/// Where Unity Hub installs itself. Windows: the default folder under
/// Program Files. Linux: the package's command "/usr/bin/unityhub" and
/// program "/opt/unityhub/unityhub", then the AppImage in
/// "~/Applications" (only when the home folder is known).
[[nodiscard]] std::vector<std::string> default_unity_hub_locations(platform::path::Style style,
                                                                   const std::optional<std::filesystem::path>& home);

/// The candidates in order: "Unity Hub.exe" in the install folder that the
/// registry names (when it names one; joined by Windows rules, so a trailing
/// separator is not doubled), then `default_locations`.
[[nodiscard]] std::vector<std::string> make_unity_hub_candidate_paths(std::optional<std::string_view> install_location,
                                                                      std::vector<std::string> default_locations);

/// This machine's candidate list, made once per process on first use (from
/// the registry and `default_unity_hub_locations`) and kept for the run.
[[nodiscard]] const std::vector<std::string>& unity_hub_candidate_paths();

/// The Unity Hub executable: `pathToUnityHub` of the settings when it names
/// an existing file (the settings stay as they are), else the first
/// candidate that does, which is then stored in `pathToUnityHub` (in memory;
/// saving is the caller's task); none when no file is found (settings
/// unchanged). Never fails: a file-system error counts as no file.
[[nodiscard]] std::optional<std::string> find_unity_hub(VpmSettings& settings, const io::DefaultEnvironmentIo& io);
/// The same over the given candidates.
[[nodiscard]] std::optional<std::string> find_unity_hub(VpmSettings& settings, const io::DefaultEnvironmentIo& io,
                                                        std::span<const std::string> candidates);

}  // namespace velmoth_vpm::environment
