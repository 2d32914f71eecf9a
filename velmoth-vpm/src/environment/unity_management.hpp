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
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/vpm_settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::environment {

inline constexpr std::string_view UNITY_VERSIONS_COLLECTION = "unityVersions";

inline constexpr std::string_view unity_management_target = "velmoth_vpm::environment::unity_management";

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

/// "--", "--headless", then `args` in order: the arguments of a Unity Hub run
/// without its window.
[[nodiscard]] std::vector<std::string> unity_hub_headless_args(std::vector<std::string> args);

/// The text after its first character when that is an ASCII digit; none
/// otherwise (and for the empty text).
[[nodiscard]] std::optional<std::string_view> strip_leading_digit(std::string_view text);

// ---- the registry in line with Unity Hub ----

/// One editor Unity Hub knows: its version and its executable.
struct HubEditor {
  version::UnityVersion version;
  std::filesystem::path path;

  friend bool operator==(const HubEditor&, const HubEditor&) = default;
};

/// A text that two paths share exactly when `platform::path::equal` calls
/// them the same in `style`: the key of path sets.
[[nodiscard]] std::string path_key(std::string_view path, platform::path::Style style);

struct RecordSyncOptions {
  /// The rules of stored paths: their equality and their normal form.
  platform::path::Style style = platform::path::native_style;
  velmoth_litedb::ConnectOptions connect{};
};

/// Brings the editor registry in line with `hub`, holding the project
/// database (and its lock) only for this call:
///
/// - removes the records whose `Path` is no text, names no existing file or
///   is the same path as an earlier record's (in `_id` order);
/// - rewrites a kept record's `Path` into its normal form and sets its
///   `LoadedFromHub` to whether `hub` lists its stored path;
/// - adds, with `LoadedFromHub` true, every editor of `hub` whose path no
///   kept record has (once per path; a path that is not UTF-8 is left out);
/// - saves the file once. Other fields, `Version` included, are kept.
///
/// Each removal and addition is logged at info level. On any failure the
/// file is left as it was.
[[nodiscard]] io::IoResult<void> update_unity_records_from_hub(const io::DefaultEnvironmentIo& io,
                                                               std::span<const HubEditor> hub,
                                                               const RecordSyncOptions& options = {});

}  // namespace velmoth_vpm::environment
