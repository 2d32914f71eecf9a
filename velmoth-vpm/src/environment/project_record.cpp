/*
 * Gives typed access to one project's BSON document: readers that answer with an empty optional
 * instead of failing, and writers that replace one field at a time. The document is the record's
 * only state, so each reader looks its field up afresh. Top-level fields are read straight from
 * the document, the nested ones through `velmoth_of`, which may yield null and which `typed`
 * accepts. Nested writers go through `velmoth_mut`, which creates the sub-document on demand,
 * while the clearers never create it. `set_unity_version` and `cached_unity_revision` work as a
 * pair: the first stores the version text twice, the second compares the two copies.
 */
#include <velmoth_vpm/environment/project_record.hpp>

#include <support/text/utf8.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/unity_project/normalize_path.hpp>

namespace velmoth_vpm::environment {

namespace bson = velmoth_litedb::bson;
namespace ppath = platform::path;
using bson::BsonDocument;
using bson::BsonValue;
using unity_project::ProjectType;

namespace {

constexpr std::string_view VELMOTH = "velmoth";

/// Stores a field by one of the fixed names of this file, which never hold
/// a NUL character.
void put(BsonDocument& document, std::string_view name, BsonValue value) {
  (void)document.insert_full(std::string(name), std::move(value));
}

// Folds three cases into one null result: no document, no such field, and a value of another kind.
// Taking a null document lets nested readers pass on the result of `velmoth_of` unchecked.
template <class T>
const T* typed(const BsonDocument* document, std::string_view name) {
  if (document == nullptr) return nullptr;
  const BsonValue* value = document->get(name);
  return value == nullptr ? nullptr : value->get_if<T>();
}

// The view borrows the string held in the document, so copy it before that field is replaced or
// removed.
std::optional<std::string_view> text_of(const BsonDocument* document, std::string_view name) {
  const auto* text = typed<std::string>(document, name);
  if (text == nullptr) return std::nullopt;
  return *text;
}

const BsonDocument* velmoth_of(const BsonDocument& record) { return typed<BsonDocument>(&record, VELMOTH); }

/// The "velmoth" document, made (or made a document) first.
BsonDocument& velmoth_mut(BsonDocument& record) {
  BsonValue* value = record.get_mut(VELMOTH);
  if (value == nullptr) {
    put(record, VELMOTH, BsonValue(BsonDocument()));
    // Looked up again because `put` hands back no pointer to the stored value.
    value = record.get_mut(VELMOTH);
  } else if (!value->is(bson::BsonType::Document)) {
    *value = BsonValue(BsonDocument());
  }
  // Not null here: the value either was a document already or has just been made one.
  return *value->as_document();
}

// Unlike `velmoth_mut`, leaves a value of another kind as it is. Removing the last field leaves an
// empty sub-document in the record.
void clear_velmoth_field(BsonDocument& record, std::string_view name) {
  BsonValue* value = record.get_mut(VELMOTH);
  if (value == nullptr || value->as_document() == nullptr) return;
  value->as_document()->remove(name);
}

}  // namespace

io::IoResult<std::string> normalized_project_path(std::string_view path, ppath::Style style) {
  if (!ppath::is_absolute(path, style)) {
    return std::unexpected(io::IoError(support::error::ErrorKind::InvalidInput, std::string(PROJECT_PATH_NOT_ABSOLUTE)));
  }
  std::string normalized = unity_project::normalize_path(path, style);
  // Checked on the normalised text, since that is what gets stored, and BSON strings are UTF-8.
  if (!support::text::is_valid_utf8(normalized)) {
    return std::unexpected(io::IoError(support::error::ErrorKind::InvalidData, std::string(PROJECT_PATH_NOT_UTF8)));
  }
  return normalized;
}

ProjectRecord ProjectRecord::make(std::string path, const std::optional<version::UnityVersion>& unity_version,
                                  ProjectType type) {
  // Read once, so both times of a new record are equal.
  const bson::DateTime now = bson::DateTime::now();
  ProjectRecord record;
  BsonDocument& d = record.document;
  put(d, "Path", BsonValue(std::move(path)));
  // Null keeps the field present, yet `unity_version` still reads it as none because Null is not a
  // string.
  put(d, "UnityVersion", unity_version ? BsonValue(unity_version->to_string()) : BsonValue(bson::Null{}));
  put(d, "CreatedAt", BsonValue(now));
  put(d, "LastModified", BsonValue(now));
  put(d, "Type", BsonValue(static_cast<std::int32_t>(type)));
  put(d, "Favorite", BsonValue(false));
  return record;
}

std::optional<std::string_view> ProjectRecord::path_str() const { return text_of(&document, "Path"); }

std::optional<std::string_view> ProjectRecord::name(ppath::Style style) const {
  const auto path = path_str();
  if (!path) return std::nullopt;
  const auto parts = ppath::components(*path, style);
  // A path that is only a root has no folder name, whereas "/home/u/Proj" in Unix style gives
  // "Proj".
  if (parts.empty() || parts.back().kind != ppath::ComponentKind::Normal) return std::nullopt;
  return parts.back().text;
}

std::optional<version::UnityVersion> ProjectRecord::unity_version() const {
  const auto text = text_of(&document, "UnityVersion");
  if (!text) return std::nullopt;
  return version::UnityVersion::parse(*text);
}

std::optional<bson::DateTime> ProjectRecord::created_at() const {
  const auto* t = typed<bson::DateTime>(&document, "CreatedAt");
  return t ? std::optional(*t) : std::nullopt;
}

std::optional<bson::DateTime> ProjectRecord::last_modified() const {
  const auto* t = typed<bson::DateTime>(&document, "LastModified");
  return t ? std::optional(*t) : std::nullopt;
}

ProjectType ProjectRecord::project_type() const {
  const auto* number = typed<std::int32_t>(&document, "Type");
  // The range is tested before the cast, so a foreign number never becomes an enum value: 9 is
  // cast, while 0 and 10 give `Unknown`. The stored number itself stays untouched.
  if (number == nullptr || *number < 1 || *number > 9) return ProjectType::Unknown;
  return static_cast<ProjectType>(*number);
}

std::optional<std::string_view> ProjectRecord::build_target() const {
  return text_of(velmoth_of(document), "build_target");
}

std::optional<std::string_view> ProjectRecord::display_name() const {
  return text_of(velmoth_of(document), "display_name");
}

std::optional<std::string_view> ProjectRecord::unity_path() const {
  return text_of(velmoth_of(document), "unity_path");
}

std::optional<bool> ProjectRecord::is_valid() const {
  const auto* flag = typed<bool>(velmoth_of(document), "is_valid");
  // A missing flag and a stored false stay distinct: an empty optional against one holding false.
  return flag ? std::optional(*flag) : std::nullopt;
}

std::optional<std::vector<std::string>> ProjectRecord::custom_unity_args() const {
  const auto* array = typed<bson::BsonArray>(velmoth_of(document), "custom_unity_args");
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> args;
  args.reserve(array->size());
  for (const BsonValue& element : *array) {
    const auto* text = element.as_string();
    // One foreign element discards the texts already copied: ["-a", 7] gives none, not a list of
    // one.
    if (text == nullptr) return std::nullopt;
    args.push_back(*text);
  }
  return args;
}

std::optional<std::string_view> ProjectRecord::cached_unity_revision() const {
  const auto current = text_of(&document, "UnityVersion");
  const BsonDocument* velmoth = velmoth_of(document);
  if (!current || velmoth == nullptr) return std::nullopt;
  const auto cached = text_of(velmoth, "cached_unity_version");
  // If `UnityVersion` is changed elsewhere from "2022.3.22f1" to "2022.3.30f1", the cached copy
  // still holds the old text, so the revision is ignored although it remains stored.
  if (!cached || *cached != *current) return std::nullopt;
  return text_of(velmoth, "unity_revision");
}

io::IoResult<void> ProjectRecord::set_path(std::string_view path, ppath::Style style) {
  auto normalized = normalized_project_path(path, style);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  // Reached only with a checked path. `LastModified` is not updated here, nor by the other
  // setters.
  put(document, "Path", BsonValue(std::move(*normalized)));
  return {};
}

void ProjectRecord::set_project_type(ProjectType type) {
  put(document, "Type", BsonValue(static_cast<std::int32_t>(type)));
}

void ProjectRecord::set_unity_version(const version::UnityVersion& unity_version,
                                      std::optional<std::string_view> revision) {
  std::string text = unity_version.to_string();
  put(document, "UnityVersion", BsonValue(text));
  // Taken after the write to the outer document, so nothing is inserted there while this reference
  // is in use.
  BsonDocument& velmoth = velmoth_mut(document);
  put(velmoth, "cached_unity_version", BsonValue(std::move(text)));
  // Null must overwrite an earlier revision: the version texts now match, so a leftover one would
  // be reported for the new version.
  put(velmoth, "unity_revision", revision ? BsonValue(*revision) : BsonValue(bson::Null{}));
}

void ProjectRecord::set_build_target(std::string_view build_target) {
  put(velmoth_mut(document), "build_target", BsonValue(build_target));
}

void ProjectRecord::set_display_name(std::string_view display_name) {
  put(velmoth_mut(document), "display_name", BsonValue(display_name));
}

void ProjectRecord::set_unity_path(std::string_view unity_path) {
  put(velmoth_mut(document), "unity_path", BsonValue(unity_path));
}

// Replaces the whole list. An empty `args` stores an empty array, which reads back as an empty
// list, while clearing the field reads back as none.
void ProjectRecord::set_custom_unity_args(const std::vector<std::string>& args) {
  bson::BsonArray array;
  array.reserve(args.size());
  for (const std::string& arg : args) array.emplace_back(arg);
  put(velmoth_mut(document), "custom_unity_args", BsonValue(std::move(array)));
}

void ProjectRecord::clear_build_target() { clear_velmoth_field(document, "build_target"); }
void ProjectRecord::clear_display_name() { clear_velmoth_field(document, "display_name"); }
void ProjectRecord::clear_unity_path() { clear_velmoth_field(document, "unity_path"); }
void ProjectRecord::clear_custom_unity_args() { clear_velmoth_field(document, "custom_unity_args"); }

}  // namespace velmoth_vpm::environment
