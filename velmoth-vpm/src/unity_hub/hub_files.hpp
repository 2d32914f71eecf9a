#pragma once
// Unity Hub's own files: where it installs editors and which editors it
// knows. They belong to Unity Hub; they are only ever read here.
//
// Every file is read whole and strictly (no byte order mark, no comments,
// only JSON whitespace after the value) and is used whole or not at all: a
// file that is missing, unreadable or malformed holds nothing, silently.
// Records take the keyed form (an object: unknown keys are passed over with
// whatever value they hold, a known key given twice makes the document
// malformed) and the positional form (an array of the field values in
// declared order).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <support/json/reader.hpp>

namespace velmoth_vpm::unity_hub {

/// The files of Unity Hub's data folder, and the machine-wide one under
/// the all-users profile ("Unity/config/services-config.json").
inline constexpr std::string_view HUB_DATA_FOLDER_NAME = "UnityHub";
inline constexpr std::string_view EDITORS_V2_FILE = "editors-v2.json";
inline constexpr std::string_view SECONDARY_INSTALL_PATH_FILE = "secondaryInstallPath.json";
inline constexpr std::string_view HUB_SETTINGS_FILE = "settings.json";
inline constexpr std::string_view HUB_SETTINGS_FILE_NO_EXTENSION = "Settings";
inline constexpr std::string_view SERVICES_CONFIG_FILE = "services-config.json";

/// Where an entry's editors are: one executable path, or several (an empty
/// list names none).
using EditorLocation = std::variant<std::string, std::vector<std::string>>;

/// One entry of "editors-v2.json": fields `location`, `version` (required,
/// the version text as written; it is parsed by whoever uses it) and
/// `architecture` (absent or null: none). Positional form: two or three
/// elements.
struct LocatedEditor {
  EditorLocation location;
  std::string version;
  std::optional<std::string> architecture;

  /// The executable paths, in order: the one path, or the list.
  [[nodiscard]] std::vector<std::string> paths() const;

  friend bool operator==(const LocatedEditor&, const LocatedEditor&) = default;
};

/// The document of "editors-v2.json": the entry list `data` (absent: none).
/// Positional form: no element or one (the list).
struct EditorsV2 {
  std::vector<LocatedEditor> data;
};

/// Reads one `LocatedEditor` from a reader positioned before it.
[[nodiscard]] support::json::Result<LocatedEditor> read_located_editor(support::json::Reader& reader);

/// The whole text of "editors-v2.json"; any mismatch anywhere fails.
[[nodiscard]] support::json::Result<EditorsV2> parse_editors_v2(std::string_view bytes);

/// The entries of the file in file order; none when the file is missing,
/// unreadable or malformed.
[[nodiscard]] std::vector<LocatedEditor> load_editors_v2(const std::filesystem::path& file);

/// The whole text of "secondaryInstallPath.json": one JSON string (the
/// empty text is a value); any other value fails.
[[nodiscard]] support::json::Result<std::string> parse_secondary_install_path(std::string_view bytes);

/// The folder the file names; none when it is missing, unreadable or
/// malformed.
[[nodiscard]] std::optional<std::string> load_secondary_install_path(const std::filesystem::path& file);

/// The document of the Hub's settings files ("settings.json", "Settings"
/// and "services-config.json"): `machineWideSecondaryInstallLocation`
/// (absent or null: none; an empty text is a value). Positional form:
/// exactly one element.
struct UnityHubSettings {
  std::optional<std::string> machine_wide_secondary_install_location;

  /// The whole text of a settings file.
  [[nodiscard]] static support::json::Result<UnityHubSettings> parse(std::string_view bytes);

  /// The location a settings file holds. Never fails: a missing or
  /// unreadable file, a malformed document and an absent or null key all
  /// answer none.
  [[nodiscard]] static std::optional<std::string> load(const std::filesystem::path& file);

  /// `load` of `folder` joined with `file_name`.
  [[nodiscard]] static std::optional<std::string> load_in(const std::filesystem::path& folder,
                                                          std::string_view file_name);
};

/// The whole content of a file; none when it cannot be opened or read (a
/// folder among others).
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace velmoth_vpm::unity_hub
