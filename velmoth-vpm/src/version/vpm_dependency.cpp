/*
 * Reads dependency tables from the streaming JSON reader into insertion-ordered maps. A table
 * reader walks the names of an object and hands each value to the entry type, whose record reader
 * in turn calls the version, range or map reader for its fields. The readers share the position of
 * one reader, so each must consume exactly its own value. The first error is passed up unchanged
 * and drops what was built until then.
 */
#include <velmoth_vpm/version/vpm_dependency.hpp>

#include <string>

namespace velmoth_vpm::version {

namespace json = support::json;

namespace {

constexpr json::FieldSpec kDependencyFields[] = {{"version", true}};
constexpr json::RecordShape kDependencyShape{.name = "VpmDependency", .fields = kDependencyFields};

// The flag tells whether the field is required. The order matters:
// `VpmLockedDependency::deserialize` takes index 0 for the version and any other index for the
// dependencies, and the array form follows the same order.
constexpr json::FieldSpec kLockedFields[] = {{"version", true}, {"dependencies", false}};
constexpr json::RecordShape kLockedShape{.name = "VpmLockedDependency", .fields = kLockedFields};

constexpr std::string_view kRangeExpecting = "valid version range";
constexpr std::string_view kVersionExpecting = "valid version";

// null gives no map; an object a map whose repeated names keep their first
// place and take the later range.
json::Result<std::optional<DependencyMap>> read_optional_dependency_map(json::Reader& r) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  // Input null gives an empty optional, while `{}` runs through the map reader and gives an
  // optional holding an empty map.
  if (*is_null) return std::optional<DependencyMap>{};
  DependencyMap map;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    // Copied before the value is read, so the key does not depend on how long the reader keeps the
    // text behind `name`.
    std::string key(name);
    auto range = read_version_range(r);
    if (!range) return std::unexpected(std::move(range).error());
    map.insert(std::move(key), std::move(*range));
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return std::optional<DependencyMap>{std::move(map)};
}

// `Entry` needs a static `deserialize` that reads one value and returns a result of the same type.
template <class Entry>
json::Result<InsertionOrderedMap<Entry>> read_table(json::Reader& r) {
  InsertionOrderedMap<Entry> table;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    std::string key(name);
    auto entry = Entry::deserialize(r);
    if (!entry) return std::unexpected(std::move(entry).error());
    table.insert(std::move(key), std::move(*entry));
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return table;
}

}  // namespace

json::Result<VersionRange> read_version_range(json::Reader& r) {
  auto text = r.read_string(kRangeExpecting);
  if (!text) return std::unexpected(std::move(text).error());
  auto range = VersionRange::parse(*text);
  // The parser's own error is dropped; the reader builds the failure instead, from the refused
  // text.
  if (!range) return std::unexpected(r.invalid_value(json::Unexpected::of_string(*text), kRangeExpecting));
  return std::move(*range);
}

json::Result<Version> read_version(json::Reader& r) {
  auto text = r.read_string(kVersionExpecting);
  if (!text) return std::unexpected(std::move(text).error());
  auto version = Version::parse(*text);
  if (!version) return std::unexpected(r.invalid_value(json::Unexpected::of_string(*text), kVersionExpecting));
  return std::move(*version);
}

json::Result<VpmDependency> VpmDependency::deserialize(json::Reader& r) {
  VpmDependency entry;
  // The index is ignored because the shape has a single field.
  json::Status s = json::read_record(r, kDependencyShape, [&](json::Reader& r, std::size_t) -> json::Status {
    auto range = read_version_range(r);
    if (!range) return std::unexpected(std::move(range).error());
    entry.version = std::move(*range);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return entry;
}

json::Result<VpmDependencyMap> VpmDependency::deserialize_map(json::Reader& r) {
  return read_table<VpmDependency>(r);
}

json::Result<VpmLockedDependency> VpmLockedDependency::deserialize(json::Reader& r) {
  VpmLockedDependency entry;
  json::Status s = json::read_record(r, kLockedShape, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto version = read_version(r);
      if (!version) return std::unexpected(std::move(version).error());
      entry.version = std::move(*version);
      return {};
    }
    auto map = read_optional_dependency_map(r);
    if (!map) return std::unexpected(std::move(map).error());
    // When the key is absent this line never runs and the member stays an empty optional, the same
    // value as for null.
    entry.dependencies = std::move(*map);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return entry;
}

json::Result<VpmLockedMap> VpmLockedDependency::deserialize_map(json::Reader& r) {
  return read_table<VpmLockedDependency>(r);
}

}  // namespace velmoth_vpm::version
