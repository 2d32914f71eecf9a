#pragma once
// One row of the project list, made from a stored project record and the
// interface configuration alone, plus one folder test: no project file is
// read.
//
// JSON form, keys in this order:
//   {"name", "folder_name", "subtitle" (null), "path", "project_type",
//    "unity", "unity_revision" (null), "last_modified", "created_at",
//    "favorite", "is_exists", "is_valid" (null), "build_target" (null)}

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/date_time.hpp>
#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_vpm/environment/project_record.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>

#include <orvandel/config/extras.hpp>

namespace orvandel::commands::environment::projects {

using ProjectExtrasMap = std::map<std::string, ::orvandel::config::ProjectExtras>;

struct GuiProject {
  /// The record's display name when it has one, else `folder_name`.
  std::string name;
  /// The last component of `path`; the whole `path` when it has none (a root).
  std::string folder_name;
  /// The subtitle of the `projectExtras` entry under `path` (exact text).
  std::optional<std::string> subtitle;
  std::string path;
  velmoth_vpm::unity_project::ProjectType project_type = velmoth_vpm::unity_project::ProjectType::Unknown;
  /// The stored Unity version in its standard form, or "unknown".
  std::string unity;
  /// The stored revision while it belongs to the stored version text.
  std::optional<std::string> unity_revision;
  /// Milliseconds since 1970-01-01 UTC (negative before); 0 when not stored.
  std::int64_t last_modified = 0;
  std::int64_t created_at = 0;
  bool favorite = false;
  /// Whether `path` names a folder now (links followed).
  bool is_exists = false;
  std::optional<bool> is_valid;
  std::optional<std::string> build_target;

  [[nodiscard]] support::json::Value to_json() const;
  /// Writes the JSON form straight into `out`: the same text `to_json`'s
  /// value is written as, without making the value first.
  void write_json(support::json::Writer& out) const;
  friend bool operator==(const GuiProject&, const GuiProject&) = default;
};

/// A stored date as milliseconds since 1970-01-01 UTC, rounded down.
[[nodiscard]] std::int64_t unix_millis(velmoth_litedb::bson::DateTime date);

/// The folder name of a stored path: its last component when that is a
/// name, else the whole text.
[[nodiscard]] std::string_view folder_name_of(std::string_view path);

/// The row of a stored record whose `Path` is the text `path`, read in place
/// (each field looked up once, the "velmoth" document once); `is_exists` is
/// the folder test of that path (`existing_folders`).
[[nodiscard]] GuiProject gui_project_row(const velmoth_litedb::bson::BsonDocument& record, std::string_view path,
                                         const ProjectExtrasMap& extras, bool is_exists);

/// For each path, whether it names a folder now (links followed; a path
/// that cannot be examined names none; a relative one lands under `io`'s
/// root). The tests run on the blocking pool, a few hundred paths per task.
[[nodiscard]] std::vector<bool> existing_folders(std::span<const std::string_view> paths,
                                                 const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                 support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::projects
