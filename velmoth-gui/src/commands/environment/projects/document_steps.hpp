#pragma once
// Small readers over stored documents and user packages that commands of
// other areas walk with: each step passes over what it cannot read and
// yields the next readable item, or none at the end.
//
//   DocumentCursor cursor(db, velmoth_vpm::environment::UNITY_VERSIONS_COLLECTION);
//   while (auto editor = unity_version_document_next(cursor)) { ... }

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/query.hpp>
#include <velmoth_vpm/environment/user_package_collection.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

namespace orvandel::commands::environment::projects {

/// The documents of one collection in `_id` order. The database must outlive
/// the cursor and stay unchanged while it is walked; a missing collection
/// has no documents.
class DocumentCursor {
 public:
  DocumentCursor(const velmoth_litedb::file_io::DatabaseFile& db, std::string_view collection);
  /// The next document, null at the end.
  [[nodiscard]] const velmoth_litedb::bson::BsonDocument* next();

 private:
  velmoth_litedb::file_io::QueryIterator query_;
};

/// An editor of `unityVersions`.
struct UnityVersionEntry {
  std::string path;
  /// The version in its standard text form.
  std::string version;
  bool loaded_from_hub = false;
  friend bool operator==(const UnityVersionEntry&, const UnityVersionEntry&) = default;
};

/// Skips a document whose `Path` is no text or whose `Version` is no text
/// naming a Unity version; `LoadedFromHub` counts only as a Boolean.
[[nodiscard]] std::optional<UnityVersionEntry> unity_version_document_next(DocumentCursor& documents);

/// A project with the name it is shown under.
struct ProjectDisplayEntry {
  /// The display name of the record's "velmoth" document when it is a text,
  /// else the last component of `path`, else the whole `path`.
  std::string name;
  std::string path;
  friend bool operator==(const ProjectDisplayEntry&, const ProjectDisplayEntry&) = default;
};

/// Skips a document of `projects` whose `Path` is no text.
[[nodiscard]] std::optional<ProjectDisplayEntry> project_document_display_next(DocumentCursor& documents);

/// A project with its folder name.
struct ProjectFolderEntry {
  std::string folder_name;
  std::string path;
  friend bool operator==(const ProjectFolderEntry&, const ProjectFolderEntry&) = default;
};

/// Skips a document of `projects` whose `Path` is no text or has no last
/// component that is a name.
[[nodiscard]] std::optional<ProjectFolderEntry> project_document_valid_path_next(DocumentCursor& documents);

/// A user package with its folder as text.
struct UserPackageEntry {
  std::string path;
  velmoth_vpm::version::PackageManifest manifest;
};

/// Walks `rest` from its front, leaving it after the yielded entry; skips an
/// entry whose folder path is not valid UTF-8.
[[nodiscard]] std::optional<UserPackageEntry> utf8_path_next(
    std::span<const velmoth_vpm::environment::UserPackage>& rest);

}  // namespace orvandel::commands::environment::projects
