/*
 * Each reader loops over its source until an item passes its tests, copies the item's texts into
 * an entry returned by value, and answers nullopt when the source runs dry. The position lives in
 * the caller's cursor or span, so readers given the same cursor share its progress and an item
 * passed over does not come back. Stored documents are only pointed at while a reader examines
 * them.
 */
#include <orvandel/commands/environment/projects/document_steps.hpp>

#include <platform/path/path.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/commands/environment/projects/rows.hpp>

namespace orvandel::commands::environment::projects {

namespace bson = velmoth_litedb::bson;

namespace {

// Null covers both a missing field and a value of another type, so callers need one test for the
// two cases.
const std::string* text_field(const bson::BsonDocument& document, std::string_view name) {
  const bson::BsonValue* value = document.get(name);
  return value == nullptr ? nullptr : value->as_string();
}

}  // namespace

// MinValue and MaxValue sort before and after all other BSON values, so the range takes in ids of
// whatever type.
DocumentCursor::DocumentCursor(const velmoth_litedb::file_io::DatabaseFile& db, std::string_view collection)
    : query_(db, collection, "_id", bson::MinValue{}, bson::MaxValue{}) {}

const bson::BsonDocument* DocumentCursor::next() {
  const velmoth_litedb::file_io::StoredDocument* stored = query_.next();
  return stored == nullptr ? nullptr : &stored->document;
}

std::optional<UnityVersionEntry> unity_version_document_next(DocumentCursor& documents) {
  while (const bson::BsonDocument* document = documents.next()) {
    const std::string* path = text_field(*document, "Path");
    const std::string* version_text = text_field(*document, "Version");
    if (path == nullptr || version_text == nullptr) continue;
    const auto version = velmoth_vpm::version::UnityVersion::parse(*version_text);
    if (!version) continue;
    const bson::BsonValue* hub = document->get("LoadedFromHub");
    const bool* loaded_from_hub = hub == nullptr ? nullptr : hub->get_if<bool>();
    return UnityVersionEntry{*path, version->to_string(), loaded_from_hub != nullptr && *loaded_from_hub};
  }
  return std::nullopt;
}

std::optional<ProjectDisplayEntry> project_document_display_next(DocumentCursor& documents) {
  while (const bson::BsonDocument* document = documents.next()) {
    const std::string* path = text_field(*document, "Path");
    if (path == nullptr) continue;
    const bson::BsonValue* own = document->get("velmoth");
    const bson::BsonDocument* velmoth = own == nullptr ? nullptr : own->as_document();
    const std::string* display = velmoth == nullptr ? nullptr : text_field(*velmoth, "display_name");
    // Only the presence of a text is tested, so an empty display name is still used; without one,
    // "/work/Avatar" is shown as "Avatar".
    return ProjectDisplayEntry{display != nullptr ? *display : std::string(folder_name_of(*path)), *path};
  }
  return std::nullopt;
}

std::optional<ProjectFolderEntry> project_document_valid_path_next(DocumentCursor& documents) {
  while (const bson::BsonDocument* document = documents.next()) {
    const std::string* path = text_field(*document, "Path");
    if (path == nullptr) continue;
    const auto name = platform::path::file_name(*path, platform::path::native_style);
    if (!name) continue;
    return ProjectFolderEntry{std::string(*name), *path};
  }
  return std::nullopt;
}

std::optional<UserPackageEntry> utf8_path_next(std::span<const velmoth_vpm::environment::UserPackage>& rest) {
  while (!rest.empty()) {
    const velmoth_vpm::environment::UserPackage& entry = rest.front();
    // Stepping on before the test keeps a rejected entry from being met again; `entry` still
    // refers to the underlying storage, which the span merely views.
    rest = rest.subspan(1);
    const std::string& folder = entry.folder.native();
    if (!support::text::is_valid_utf8(folder)) continue;
    return UserPackageEntry{folder, entry.manifest};
  }
  return std::nullopt;
}

}  // namespace orvandel::commands::environment::projects
