/*
 * Answers which asset paths a stored package holds, reading the archive only when no remembered
 * answer fits the file. The stored file is opened first, and its length and modification time,
 * taken from the open descriptor, decide whether the entry for the version id still holds. On a
 * miss the archive is read through that same descriptor, and the result goes into a map shared by
 * the whole process and then into the cache file. The map's mutex is held for the lookup and for
 * the update, but not while the archive is read.
 */
#include <orvandel/commands/unity_package_library/paths_cache.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tar/stream.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/templates/unitypackage.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;
using Clock = std::chrono::system_clock;

namespace {

// `created` tells whether the cache file has been tried since the start or the last forget, not
// whether it held anything; `mutex` guards both other members.
struct Cache {
  std::mutex mutex;
  bool created = false;
  UnityPackagePathsMap map;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// Whole milliseconds since the epoch, the fraction dropped (towards the past).
std::int64_t millis_of(Clock::time_point t) {
  // A plain cast would round towards zero: -1500 microseconds become -2 here but -1 with a cast.
  // So a time just before the epoch stays negative and is recognised as such when the map is
  // written.
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The position in this array is the `field` number that `read_persisted` tests, so reordering the
// entries means changing its branches as well.
constexpr json::FieldSpec persisted_fields[] = {{"modified_millis", true}, {"len", true}, {"paths", true}};
constexpr json::RecordShape persisted_shape{.name = "PersistedCachedPaths", .fields = persisted_fields};

json::Result<CachedPaths> read_persisted(json::Reader& r, bool& in_range) {
  CachedPaths entry;
  std::uint64_t millis = 0;
  json::Status s = json::read_record(r, persisted_shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto value = r.read_u64();
      if (!value) return std::unexpected(value.error());
      millis = *value;
      return {};
    }
    if (field == 1) {
      auto value = r.read_u64();
      if (!value) return std::unexpected(value.error());
      entry.len = *value;
      return {};
    }
    auto paths = json::read_string_list(r);
    if (!paths) return std::unexpected(paths.error());
    entry.paths = std::move(*paths);
    return {};
  });
  if (!s) return std::unexpected(s.error());
  // Time points count nanoseconds in 64 bits: later dates have no time point.
  constexpr std::uint64_t max_millis =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count());
  // With nanosecond ticks the limit is 9223372036854 milliseconds; a larger count would overflow
  // in the conversion to a time point. Such an entry is still read to its end and reported through
  // `in_range`, so the caller can go on with the next key.
  in_range = millis <= max_millis;
  if (in_range) entry.modified = Clock::time_point(std::chrono::milliseconds(static_cast<std::int64_t>(millis)));
  return entry;
}

// The stored file, open, with its state when it was opened.
struct OpenedFile {
  std::shared_ptr<int> fd;
  std::uint64_t len = 0;
  Clock::time_point modified;
};

std::expected<OpenedFile, IoError> open_stored(const fs::path& path) {
  // Opened without waiting on a FIFO, and read only when it is a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("failed to open {}", path.string())));
  OpenedFile opened;
  // Takes over the descriptor at once, so each early return below closes it, and the copies of
  // `OpenedFile` share one descriptor that is closed with the last of them.
  opened.fd = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  // Asks the descriptor and not the path: if the path is replaced by another file meanwhile,
  // length and time still belong to the file that will be read.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("failed to read metadata of {}", path.string())));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, fmt::format("{} is not a regular file", path.string())));
  }
  // The flag was wanted only for the open; it is cleared so that the descriptor reads in the
  // ordinary blocking way.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("failed to open {}", path.string())));
  }
  opened.len = static_cast<std::uint64_t>(st.st_size);
  opened.modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return opened;
}

// Compares in milliseconds because the cache file stores no finer time. A file stamped 1000.4 ms
// is saved as 1000; after a restart both sides come to 1000 and the entry still fits, where an
// exact comparison would miss.
bool answers_for(const CachedPaths& entry, const OpenedFile& file) {
  return entry.len == file.len && millis_of(entry.modified) == millis_of(file.modified);
}

}  // namespace

UnityPackagePathsMap parse_unity_package_paths_cache(std::string_view text) {
  UnityPackagePathsMap map;
  json::Reader r(text);
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view key) -> json::Status {
    std::string id(key);
    bool in_range = true;
    auto entry = read_persisted(r, in_range);
    if (!entry) return std::unexpected(entry.error());
    if (in_range) {
      map.insert_or_assign(std::move(id), std::move(*entry));
    } else {
      // A repeated key follows its last occurrence: if that one is out of range, an earlier
      // readable entry for the id must go as well.
      map.erase(id);
    }
    return {};
  });
  // Text left over after the map counts as a failure too, and any failure drops the entries
  // already read, so the result is the whole map or an empty one.
  if (s) s = r.end();
  if (!s) return {};
  return map;
}

std::string serialize_unity_package_paths_cache(const UnityPackagePathsMap& map) {
  json::Object out;
  for (const auto& [id, entry] : map) {
    const std::int64_t millis = millis_of(entry.modified);
    // The field is unsigned, so a time before the epoch cannot be written. The entry is left out
    // of the text only; it stays usable in memory.
    if (millis < 0) continue;
    json::Array paths;
    paths.reserve(entry.paths.size());
    for (const std::string& path : entry.paths) paths.push_back(json::Value(path));
    json::Object persisted;
    persisted.insert("modified_millis", json::Value(static_cast<std::uint64_t>(millis)));
    persisted.insert("len", json::Value(entry.len));
    persisted.insert("paths", json::Value(std::move(paths)));
    out.insert(id, json::Value(std::move(persisted)));
  }
  return json::to_compact(json::Value(std::move(out)));
}

UnityPackagePathsCacheGuard load_unity_package_paths_cache(const io::DefaultEnvironmentIo& io) {
  Cache& c = cache();
  std::unique_lock lock(c.mutex);
  if (!c.created) {
    // Set before the file is tried, so a missing or unreadable file is not opened again on every
    // call; the map then simply starts empty.
    c.created = true;
    if (auto file = io.open(fs::path(paths_cache_relative_path))) {
      if (auto bytes = velmoth_vpm::utils::read_to_end(std::move(*file))) {
        c.map = parse_unity_package_paths_cache(*bytes);
      }
    }
  }
  // The lock moves into the guard along with a reference to the map, so the map may be used only
  // while the guard lives. The mutex is not recursive: a thread holding one guard must drop it
  // before loading again.
  return UnityPackagePathsCacheGuard(std::move(lock), c.map);
}

// Failures are ignored on purpose of the return type: the map in memory still answers, and a lost
// file only means that archives are read again after a restart.
void save_unity_package_paths_cache(const io::DefaultEnvironmentIo& io, const UnityPackagePathsMap& map) {
  const fs::path path(paths_cache_relative_path);
  if (!io.create_dir_all(path.parent_path())) return;
  (void)io.write_atomically(path, serialize_unity_package_paths_cache(map));
}

void forget_unity_package_paths_cache() {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  // Makes the next load read the cache file again, which itself is left alone. The caller must not
  // hold a guard on this thread, as both lock the same mutex.
  c.created = false;
  c.map.clear();
}

std::expected<std::vector<std::string>, IoError> unitypackage_asset_paths(support::tasks::Pool& blocking,
                                                                         const io::DefaultEnvironmentIo& io,
                                                                         const fs::path& storage,
                                                                         std::string_view item_id,
                                                                         const UnityPackageLibraryVersion& version) {
  const std::optional<fs::path> path = unity_package_version_path(storage, item_id, version.file_name);
  if (!path) {
    return std::unexpected(IoError(ErrorKind::NotFound, fmt::format("no stored file for version {}", version.id)));
  }
  auto opened = support::tasks::run_blocking(blocking, [&] { return open_stored(*path); });
  if (!opened) return std::unexpected(std::move(opened).error());

  {
    // The inner block ends the guard before the archive is read, so other lookups need not wait
    // for it, and the second load below can lock the mutex. The paths are copied out while the
    // guard is held.
    const UnityPackagePathsCacheGuard guard = load_unity_package_paths_cache(io);
    const auto found = guard.map().find(version.id);
    if (found != guard.map().end() && answers_for(found->second, *opened)) return found->second.paths;
  }

  std::vector<std::string> paths;
  {
    support::tar::BufferedReader reader(support::tar::fd_source(*opened->fd), templates::unitypackage_read_buffer);
    auto listed =
        templates::extract_unitypackage(blocking, std::nullopt, std::nullopt, reader, std::nullopt, path->string());
    if (!listed) return std::unexpected(std::move(listed).error());
    paths = std::move(*listed);
  }
  const UnityPackagePathsCacheGuard guard = load_unity_package_paths_cache(io);
  // Stores the length and time from before the read. If the file grows from 100 to 120 bytes
  // later, the next call sees 120 against 100 and reads it anew. Two calls that miss together both
  // read the archive, and the later one overwrites the entry.
  guard.map().insert_or_assign(version.id, CachedPaths{.paths = paths, .modified = opened->modified, .len = opened->len});
  // Written while the guard is still held, so saves within the process follow the order of the
  // map's changes and an older map cannot replace a newer one.
  save_unity_package_paths_cache(io, guard.map());
  return paths;
}

}  // namespace orvandel::commands::unity_package_library
