/*
 * Keeps the stored list of Unity editors in step with the disk and with what Unity Hub reports,
 * and locates the Hub program itself. The sync opens the database, checks the stored records,
 * applies deletions and updates, adds editors not yet listed, and saves last. Paths are compared
 * through a key built from their components rather than by their raw text. The Hub search tries
 * the configured path first, then a candidate list built once per process.
 */
#include <velmoth_vpm/environment/unity_management.hpp>

#include <unordered_set>
#include <utility>

#include <platform/known_folder/known_folder.hpp>
#include <platform/registry/registry.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/file_io/query.hpp>
#include <velmoth_vpm/unity_project/normalize_path.hpp>

namespace velmoth_vpm::environment {

namespace bson = velmoth_litedb::bson;
namespace file_io = velmoth_litedb::file_io;
namespace ppath = platform::path;
using bson::BsonValue;

// Does not save the database; `update_unity_records_from_hub` does that once after all its
// changes. Neither an existing record with the same path nor the file's presence is checked here,
// so a caller that wants no duplicates must filter first.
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
  // The bounds are BSON's lowest and highest values, so ids of every type fall within them.
  file_io::QueryIterator query(db, UNITY_VERSIONS_COLLECTION, "_id", bson::MinValue{}, bson::MaxValue{});
  while (const file_io::StoredDocument* stored = query.next()) out.push_back({stored->document});
  return out;
}

void remove_unity_installation(file_io::DatabaseFile& db, const UnityVersionRecord& record) {
  const BsonValue* id = record.document.get("_id");
  file_io::delete_documents(db, UNITY_VERSIONS_COLLECTION, {id ? *id : BsonValue(bson::Null{})});
}

// The order is the order of search, as `find_unity_hub` takes the first file that exists. Outside
// the Windows style, the home `/home/u` gives four entries, the third being
// `/home/u/Applications/UnityHub.AppImage`; without a home there are two.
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
  // The location from the registry goes before the defaults, so it wins when both exist. It is
  // joined by Windows rules whatever the host.
  if (install_location) out.push_back(ppath::join(*install_location, UNITY_HUB_EXE, ppath::Style::Windows));
  for (std::string& location : default_locations) out.push_back(std::move(location));
  return out;
}

const std::vector<std::string>& unity_hub_candidate_paths() {
  // Built on the first call and then kept, so a registry value changed later is not seen until the
  // process restarts. Concurrent first calls wait for a single build.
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
  // A reference, so a hit among the candidates is written into the settings. That changes them in
  // memory only, and the caller has to save them to keep it. When nothing is found, the old value
  // stays even if its file is gone.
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

std::vector<std::string> unity_hub_headless_args(std::vector<std::string> args) {
  std::vector<std::string> out{"--", "--headless"};
  out.reserve(args.size() + 2);
  for (std::string& arg : args) out.push_back(std::move(arg));
  return out;
}

// "2022" gives "022", and "7" gives an empty view, which differs from the nullopt for empty text
// or a non-digit. The view points into the caller's text and must not outlive it.
std::optional<std::string_view> strip_leading_digit(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  return text.substr(1);
}

// Two paths get the same key when their components match. `/usr/bin` gives `R0:N3:usrN3:bin`: a
// tag, the text's length, a colon and the text for each part. No case folding is done here.
std::string path_key(std::string_view path, ppath::Style style) {
  std::string key;
  key.reserve(path.size() + 8);
  // Each part with its length, so that no two component lists meet.
  const auto part = [&key](char tag, std::string_view text) {
    key.push_back(tag);
    key.append(std::to_string(text.size()));
    key.push_back(':');
    key.append(text);
  };
  for (const ppath::Component& c : ppath::components(path, style)) {
    switch (c.kind) {
      case ppath::ComponentKind::Prefix: {
        const ppath::Prefix& p = *c.prefix;
        // The prefix kind is part of the key, so a plain drive and a verbatim one with the same
        // letter stay distinct.
        part('P', std::to_string(static_cast<int>(p.kind)));
        if (p.kind == ppath::PrefixKind::Disk || p.kind == ppath::PrefixKind::VerbatimDisk) {
          part('d', std::string_view(&p.drive, 1));
        } else {
          part('n', p.name);
          part('s', p.share);
        }
        break;
      }
      case ppath::ComponentKind::RootDir: part('R', {}); break;
      case ppath::ComponentKind::CurDir: part('C', {}); break;
      case ppath::ComponentKind::ParentDir: part('U', {}); break;
      case ppath::ComponentKind::Normal: part('N', c.text); break;
    }
  }
  return key;
}

namespace {

io::IoError database_error(const velmoth_litedb::DatabaseError& error) {
  using Kind = velmoth_litedb::DatabaseError::Kind;
  using support::error::ErrorKind;
  ErrorKind kind = ErrorKind::Other;
  switch (error.kind) {
    case Kind::NotFound: kind = ErrorKind::NotFound; break;
    case Kind::InvalidInput: kind = ErrorKind::InvalidInput; break;
    case Kind::InvalidData: kind = ErrorKind::InvalidData; break;
    case Kind::TimedOut:
    case Kind::Deadlock:
    case Kind::Conflict:
    case Kind::Other: break;
  }
  return io::IoError(kind, error.message);
}

}  // namespace

// Works in two passes: the first over the stored records, the second over the Hub's editors that
// the first did not meet. A failure on the way returns before the save.
io::IoResult<void> update_unity_records_from_hub(const io::DefaultEnvironmentIo& io, std::span<const HubEditor> hub,
                                                 const RecordSyncOptions& options) {
  const ppath::Style style = options.style;
  auto connected = velmoth_litedb::ProjectDatabase::connect(io.root(), options.connect);
  if (!connected) return std::unexpected(database_error(connected.error()));
  velmoth_litedb::ProjectDatabase& database = *connected;

  std::unordered_set<std::string> hub_paths;
  for (const HubEditor& editor : hub) hub_paths.insert(path_key(editor.path.native(), style));

  std::unordered_set<std::string> seen;
  // Changes are collected here and applied after the loop. A record lands in at most one of the
  // two lists, because each deletion skips the rest of its round.
  std::vector<BsonValue> deleted;
  std::vector<bson::BsonDocument> changed;
  for (UnityVersionRecord& record : get_unity_installations(database.db)) {
    const BsonValue* id = record.document.get("_id");
    const BsonValue* stored_path = record.document.get("Path");
    const std::string* stored_text = stored_path ? stored_path->as_string() : nullptr;
    if (stored_text == nullptr) {
      support::log::info(unity_management_target, "Removed Unity with invalid or empty path: {}",
                         id ? id->fmt() : BsonValue(bson::Null{}).fmt());
      deleted.push_back(id ? *id : BsonValue(bson::Null{}));
      continue;
    }
    // A copy: changing the record's fields moves them.
    const std::string stored = *stored_text;
    const std::string* path = &stored;
    if (!io.is_file(*path)) {
      support::log::info(unity_management_target, "Removed nonexistent Unity: {}", *path);
      deleted.push_back(id ? *id : BsonValue(bson::Null{}));
      continue;
    }
    std::string key = path_key(*path, style);
    // The first record the query gives for a path stays; later ones go, whatever their version or
    // flag.
    if (seen.contains(key)) {
      support::log::info(unity_management_target, "Removed duplicate Unity: {}", *path);
      deleted.push_back(id ? *id : BsonValue(bson::Null{}));
      continue;
    }
    seen.insert(std::move(key));

    bool dirty = false;
    // The key is computed again because `key` was moved into `seen`.
    const bool in_hub = hub_paths.contains(path_key(*path, style));
    const std::string normalized = unity_project::normalize_path(*path, style);
    const BsonValue* loaded = record.document.get("LoadedFromHub");
    const bool* loaded_flag = loaded ? loaded->get_if<bool>() : nullptr;
    // A flag that is missing or not a boolean is written too. An editor the Hub no longer lists
    // keeps its record, and its flag goes from true to false.
    if (loaded_flag == nullptr || *loaded_flag != in_hub) {
      (void)record.document.insert_full("LoadedFromHub", BsonValue(in_hub));
      dirty = true;
    }
    if (normalized != *path) {
      (void)record.document.insert_full("Path", BsonValue(normalized));
      dirty = true;
    }
    if (dirty) changed.push_back(std::move(record.document));
  }

  if (!deleted.empty()) file_io::delete_documents(database.db, UNITY_VERSIONS_COLLECTION, deleted);
  if (!changed.empty()) {
    if (auto r = file_io::update_documents(database.db, UNITY_VERSIONS_COLLECTION, std::move(changed)); !r) {
      return std::unexpected(io::IoError(support::error::ErrorKind::InvalidData, r.error().to_string()));
    }
  }

  for (const HubEditor& editor : hub) {
    const std::string& path = editor.path.native();
    // BSON strings are UTF-8, so such a path cannot be stored as text; the log gets a lossy form
    // of it.
    if (!support::text::is_valid_utf8(path)) {
      support::log::info(unity_management_target, "Ignoring Unity from Unity Hub with non-utf8 path: {}",
                         support::url::utf8_lossy(path));
      continue;
    }
    std::string key = path_key(path, style);
    // Covers editors already stored and repeats within the Hub's own list. A stored record keeps
    // its version, even when the Hub gives another.
    if (seen.contains(key)) continue;
    support::log::info(unity_management_target, "Adding Unity from Unity Hub: {}", path);
    // The path goes in as the Hub gives it; the first pass of a later run rewrites it if its
    // normalized form differs.
    if (auto added = add_unity_installation(database.db, path, editor.version, true); !added) {
      return std::unexpected(std::move(added.error()));
    }
    seen.insert(std::move(key));
  }

  if (auto saved = database.save(); !saved) return std::unexpected(database_error(saved.error()));
  return {};
}

}  // namespace velmoth_vpm::environment
