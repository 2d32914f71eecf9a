#pragma once
// One document of the project database's "projects" collection, shared with
// the creator tool: the project folder, its Unity version, times, the
// favourite flag and the project type, plus this program's own data in the
// sub-document "velmoth".
//
// The creator tool reads and writes the same documents, so a record is only
// ever changed field by field: fields this program does not know (and the
// position of every field) survive every setter. Field names match without
// regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/path/path.hpp>
#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::environment {

/// The messages of the path checks of the project registry.
inline constexpr std::string_view PROJECT_PATH_NOT_ABSOLUTE = "project path must be absolute";
inline constexpr std::string_view PROJECT_PATH_NOT_UTF8 = "project path is not utf8";

/// The stored form of a project path: absolute, lexically normalised in the
/// style's own separators, valid UTF-8. An invalid-input error for a relative
/// path, an invalid-data error for one whose text is not UTF-8.
[[nodiscard]] io::IoResult<std::string> normalized_project_path(std::string_view path, platform::path::Style style);

struct ProjectRecord {
  velmoth_litedb::bson::BsonDocument document;

  /// A record not stored yet: `Path`, `UnityVersion` (Null without a
  /// version), `CreatedAt` and `LastModified` (both now), `Type`, `Favorite`
  /// false; no `_id` and no "velmoth". `path` is taken as it stands.
  [[nodiscard]] static ProjectRecord make(std::string path, const std::optional<version::UnityVersion>& unity_version,
                                          unity_project::ProjectType type);

  // Readers: none when the field is missing or of another kind.

  [[nodiscard]] std::optional<std::string_view> path_str() const;
  /// The folder name: the last component of `Path` when it is a name.
  [[nodiscard]] std::optional<std::string_view> name(
      platform::path::Style style = platform::path::native_style) const;
  /// None also for a text that is no Unity version.
  [[nodiscard]] std::optional<version::UnityVersion> unity_version() const;
  [[nodiscard]] std::optional<velmoth_litedb::bson::DateTime> created_at() const;
  [[nodiscard]] std::optional<velmoth_litedb::bson::DateTime> last_modified() const;
  /// `Unknown` for anything but an Int32 from 1 to 9.
  [[nodiscard]] unity_project::ProjectType project_type() const;
  [[nodiscard]] std::optional<std::string_view> build_target() const;
  [[nodiscard]] std::optional<std::string_view> display_name() const;
  [[nodiscard]] std::optional<std::string_view> unity_path() const;
  [[nodiscard]] std::optional<bool> is_valid() const;
  /// None unless every element is a text; an empty array is an empty list.
  [[nodiscard]] std::optional<std::vector<std::string>> custom_unity_args() const;
  /// The stored revision, only while it belongs to the current `UnityVersion`
  /// text (byte for byte).
  [[nodiscard]] std::optional<std::string_view> cached_unity_revision() const;

  // Writers: existing fields keep their place, new ones go to the end. A
  // "velmoth" of another kind than a document is replaced by an empty one.

  /// Checks and normalises the path; on failure the record is unchanged.
  [[nodiscard]] io::IoResult<void> set_path(std::string_view path,
                                            platform::path::Style style = platform::path::native_style);
  void set_project_type(unity_project::ProjectType type);
  /// Sets `UnityVersion`, and in "velmoth" the version the revision belongs
  /// to and the revision (Null without one).
  void set_unity_version(const version::UnityVersion& unity_version, std::optional<std::string_view> revision);
  void set_build_target(std::string_view build_target);
  void set_display_name(std::string_view display_name);
  void set_unity_path(std::string_view unity_path);
  void set_custom_unity_args(const std::vector<std::string>& args);
  // Clearers do nothing without a "velmoth" document.
  void clear_build_target();
  void clear_display_name();
  void clear_unity_path();
  void clear_custom_unity_args();
};

}  // namespace velmoth_vpm::environment
