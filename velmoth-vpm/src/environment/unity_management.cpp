#include <velmoth_vpm/environment/unity_management.hpp>

#include <platform/known_folder/known_folder.hpp>
#include <platform/registry/registry.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/file_io/query.hpp>

namespace velmoth_vpm::environment {

namespace bson = velmoth_litedb::bson;
namespace file_io = velmoth_litedb::file_io;
namespace ppath = platform::path;
using bson::BsonValue;

io::IoResult<void> add_unity_installation(file_io::DatabaseFile& db, std::string_view path,
                                          const std::optional<version::UnityVersion>& unity_version,
                                          bool loaded_from_hub) {
  bson::BsonDocument record;
  (void)record.insert_full("Path", BsonValue(path));
  (void)record.insert_full("Version", unity_version ? BsonValue(unity_version->to_string()) : BsonValue(bson::Null{}));
  (void)record.insert_full("LoadedFromHub", BsonValue(loaded_from_hub));
  std::vector<bson::BsonDocument> batch;
  batch.push_back(std::move(record));
  if (auto r = file_io::insert_documents(db, UNITY_VERSIONS_COLLECTION, std::move(batch)); !r) {
    return std::unexpected(io::IoError(support::error::ErrorKind::InvalidData, r.error().to_string()));
  }
  return {};
}

std::vector<UnityVersionRecord> get_unity_installations(const file_io::DatabaseFile& db) {
  std::vector<UnityVersionRecord> out;
  file_io::QueryIterator query(db, UNITY_VERSIONS_COLLECTION, "_id", bson::MinValue{}, bson::MaxValue{});
  while (const file_io::StoredDocument* stored = query.next()) out.push_back({stored->document});
  return out;
}

void remove_unity_installation(file_io::DatabaseFile& db, const UnityVersionRecord& record) {
  const BsonValue* id = record.document.get("_id");
  file_io::delete_documents(db, UNITY_VERSIONS_COLLECTION, {id ? *id : BsonValue(bson::Null{})});
}

std::vector<std::string> default_unity_hub_locations(ppath::Style style,
                                                     const std::optional<std::filesystem::path>& home) {
  if (style == ppath::Style::Windows) return {std::string(DEFAULT_WINDOWS_UNITY_HUB)};
  std::vector<std::string> out = {"/usr/bin/unityhub", "/opt/unityhub/unityhub"};
  if (home) {
    out.push_back((*home / "Applications" / "UnityHub.AppImage").string());
    out.push_back((*home / "Applications" / "Unity Hub.AppImage").string());
  }
  return out;
}

std::vector<std::string> make_unity_hub_candidate_paths(std::optional<std::string_view> install_location,
                                                        std::vector<std::string> default_locations) {
  std::vector<std::string> out;
  out.reserve(default_locations.size() + 1);
  if (install_location) out.push_back(ppath::join(*install_location, UNITY_HUB_EXE, ppath::Style::Windows));
  for (std::string& location : default_locations) out.push_back(std::move(location));
  return out;
}

const std::vector<std::string>& unity_hub_candidate_paths() {
  static const std::vector<std::string> candidates = [] {
    const auto install_location =
        platform::registry::read_string(platform::registry::Hive::LocalMachine, UNITY_HUB_REGISTRY_KEY,
                                        UNITY_HUB_REGISTRY_VALUE);
    std::optional<std::filesystem::path> home;
    if (auto h = platform::known_folder::home()) home = std::move(*h);
    return make_unity_hub_candidate_paths(install_location, default_unity_hub_locations(ppath::native_style, home));
  }();
  return candidates;
}

std::optional<std::string> find_unity_hub(VpmSettings& settings, const io::DefaultEnvironmentIo& io) {
  return find_unity_hub(settings, io, unity_hub_candidate_paths());
}

std::optional<std::string> find_unity_hub(VpmSettings& settings, const io::DefaultEnvironmentIo& io,
                                          std::span<const std::string> candidates) {
  std::string& configured = settings.as_json.path_to_unity_hub;
  if (!configured.empty() && io.is_file(configured)) return configured;
  for (const std::string& candidate : candidates) {
    if (io.is_file(candidate)) {
      configured = candidate;
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace velmoth_vpm::environment
