/*
 * Turns the library file's text into item records and back, and finds items and versions by id.
 * Parsing goes element by element: one with `versions` is read directly, an older flat one is
 * first rewritten to the current form, and both then pass through the same item and version
 * readers, so the type checks live in one place. A reader answers none for a value it cannot take,
 * and the top level turns that into a dropped element and the `damaged` flag. Nothing here touches
 * the disk or keeps state between calls.
 */
#include <orvandel/commands/unity_package_library/records.hpp>

#include <algorithm>
#include <utility>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace orvandel::commands::unity_package_library {

namespace json = support::json;

namespace {

std::optional<std::string> string_member(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  // The text is copied into the result, which therefore stays valid after the parsed object is
  // gone.
  return v->if_string()->str();
}

// An integer (no fraction, no exponent) within the signed 64-bit range.
std::optional<std::int64_t> i64_member(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  // The kind is tested first so that only integers reach the conversion. An integer above
  // 9223372036854775807 passes this test, and the conversion then yields none.
  if (v == nullptr || (v->kind() != json::Kind::Unsigned && v->kind() != json::Kind::Signed)) return std::nullopt;
  return v->as_i64();
}

// A non-negative integer within the unsigned 64-bit range.
std::optional<std::uint64_t> u64_member(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr) return std::nullopt;
  return v->as_u64();
}

// An element of the older flat form, rewritten in the current form: its
// `fileName` and `sizeBytes` become the item's one version, which takes the
// item's id and time and is its current one. None when the element has no
// string `id` or no `fileName`.
std::optional<json::Object> convert_flat_item(json::Object object) {
  const json::Value* id = object.find("id");
  if (id == nullptr || !id->is_string() || !object.contains("fileName")) return std::nullopt;
  // A copy, because the removals below change the object that `id` points into, and the value is
  // needed twice afterwards.
  const json::Value item_id = *id;
  // Only the key's presence was checked above; a `fileName` that is not a string is carried over
  // and refused later by the version reader.
  json::Value file_name = *object.shift_remove("fileName");
  // A missing size counts as 0, but one that is present with a wrong type is kept as it is and
  // makes the version reader refuse the element.
  json::Value size = object.shift_remove("sizeBytes").value_or(json::Value(0));
  // Looked up only after both removals, so the pointer is into the object as it now stands, and
  // used before the inserts below change it again.
  const json::Value* added_at = object.find("addedAt");

  json::Object version;
  version.insert("id", item_id);
  version.insert("version", json::Value("1"));
  version.insert("fileName", std::move(file_name));
  version.insert("sizeBytes", std::move(size));
  // Without `addedAt` the version gets null, which is no integer, so the element is dropped rather
  // than given an invented time.
  version.insert("addedAt", added_at ? *added_at : json::Value());
  json::Array versions;
  versions.push_back(json::Value(std::move(version)));
  object.insert("versions", json::Value(std::move(versions)));
  object.insert("currentVersionId", item_id);
  return object;
}

}  // namespace

json::Value UnityPackageLibraryVersion::serialize() const {
  json::Object out;
  out.insert("id", json::Value(id));
  out.insert("version", json::Value(version));
  out.insert("fileName", json::Value(file_name));
  out.insert("sizeBytes", json::Value(size_bytes));
  out.insert("addedAt", json::Value(added_at));
  return json::Value(std::move(out));
}

std::optional<UnityPackageLibraryVersion> UnityPackageLibraryVersion::deserialize(const json::Value& value) {
  const json::Object* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  auto id = string_member(*object, "id");
  auto label = string_member(*object, "version");
  auto file_name = string_member(*object, "fileName");
  auto size = u64_member(*object, "sizeBytes");
  auto added_at = i64_member(*object, "addedAt");
  if (!id || !label || !file_name || !size || !added_at) return std::nullopt;
  return UnityPackageLibraryVersion{.id = std::move(*id),
                                    .version = std::move(*label),
                                    .file_name = std::move(*file_name),
                                    .size_bytes = *size,
                                    .added_at = *added_at};
}

const UnityPackageLibraryVersion* UnityPackageLibraryItem::find_version(std::string_view version_id) const {
  auto found = std::ranges::find(versions, version_id, &UnityPackageLibraryVersion::id);
  // The pointer is into `versions` and lasts only until that vector is changed or the item goes
  // away.
  return found == versions.end() ? nullptr : &*found;
}

const UnityPackageLibraryVersion* UnityPackageLibraryItem::current_version() const {
  return find_version(current_version_id);
}

json::Value UnityPackageLibraryItem::serialize() const {
  json::Array version_values;
  version_values.reserve(versions.size());
  for (const UnityPackageLibraryVersion& v : versions) version_values.push_back(v.serialize());
  json::Object out;
  out.insert("id", json::Value(id));
  out.insert("name", json::Value(name));
  out.insert("addedAt", json::Value(added_at));
  out.insert("versions", json::Value(std::move(version_values)));
  out.insert("currentVersionId", json::Value(current_version_id));
  out.insert("source", source ? json::Value(*source) : json::Value());
  return json::Value(std::move(out));
}

std::optional<UnityPackageLibraryItem> UnityPackageLibraryItem::deserialize(const json::Value& value) {
  const json::Object* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  auto id = string_member(*object, "id");
  auto name = string_member(*object, "name");
  auto added_at = i64_member(*object, "addedAt");
  auto current = string_member(*object, "currentVersionId");
  const json::Value* version_values = object->find("versions");
  // The current version id only has to be a string here. One that matches no version is accepted,
  // and `current_version` then answers null.
  if (!id || !name || !added_at || !current || version_values == nullptr || !version_values->is_array()) {
    return std::nullopt;
  }
  std::optional<std::string> source;
  // A missing `source` and a null one read the same, and both are written back as null. Any other
  // type refuses the whole item.
  if (const json::Value* s = object->find("source"); s != nullptr && !s->is_null()) {
    if (!s->is_string()) return std::nullopt;
    source = s->if_string()->str();
  }
  UnityPackageLibraryItem item{.id = std::move(*id),
                               .name = std::move(*name),
                               .added_at = *added_at,
                               .versions = {},
                               .current_version_id = std::move(*current),
                               .source = std::move(source)};
  item.versions.reserve(version_values->if_array()->size());
  for (const json::Value& v : *version_values->if_array()) {
    auto version = UnityPackageLibraryVersion::deserialize(v);
    // One unreadable version refuses the whole item: with three versions of which the second lacks
    // `sizeBytes`, the two good ones are not kept either.
    if (!version) return std::nullopt;
    item.versions.push_back(std::move(*version));
  }
  return item;
}

std::string serialize_unity_package_library(std::span<const UnityPackageLibraryItem> items) {
  json::Array out;
  out.reserve(items.size());
  for (const UnityPackageLibraryItem& item : items) out.push_back(item.serialize());
  return json::to_pretty(json::Value(std::move(out)));
}

UnityPackageLibrary parse_unity_package_library(std::string_view text) {
  UnityPackageLibrary library;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) {
    library.damaged = true;
    return library;
  }
  for (json::Value& element : *parsed->if_array()) {
    std::optional<UnityPackageLibraryItem> item;
    if (json::Object* object = element.if_object()) {
      // The presence of the key picks the form, not its content: an element whose `versions` is
      // malformed is not tried again as a flat one.
      if (object->contains("versions")) {
        item = UnityPackageLibraryItem::deserialize(element);
      } else if (auto converted = convert_flat_item(std::move(*object))) {
        item = UnityPackageLibraryItem::deserialize(json::Value(std::move(*converted)));
      }
    }
    if (item) {
      library.items.push_back(std::move(*item));
    } else {
      // Reached by elements that are no objects as well as by refused ones; a successful
      // conversion does not count as damage. An array of a good item, the number 5 and a complete
      // flat item gives two items with `damaged` set.
      library.damaged = true;
    }
  }
  return library;
}

UnityPackageLibraryItem* find_item(std::vector<UnityPackageLibraryItem>& items, std::string_view id) {
  // Parsing does not reject repeated ids, so with duplicates the earliest item in file order
  // answers and the later ones cannot be reached by id.
  auto found = std::ranges::find(items, id, &UnityPackageLibraryItem::id);
  return found == items.end() ? nullptr : &*found;
}

const UnityPackageLibraryItem* find_item(std::span<const UnityPackageLibraryItem> items, std::string_view id) {
  auto found = std::ranges::find(items, id, &UnityPackageLibraryItem::id);
  return found == items.end() ? nullptr : &*found;
}

}  // namespace orvandel::commands::unity_package_library
