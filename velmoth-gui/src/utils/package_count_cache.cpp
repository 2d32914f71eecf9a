/*
 * Keeps package counts by project path and answers one only while two file times are unchanged.
 * The cache file is read and parsed into a map, which shared() hands to the process's one cache
 * object. Callers take times from modified_time, ask lookup, and pass a fresh count to insert.
 * Nothing here writes the file: package_counts_to_json only makes the text that
 * parse_package_counts reads back.
 */
#include <orvandel/utils/package_count_cache.hpp>

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <sstream>

#include <orvandel/utils/paths.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace orvandel::utils {

namespace json = support::json;

namespace {

FileTime from_nanoseconds(std::uint64_t ns) {
  // Beyond the signed range no real file time lies; keep the largest one.
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return FileTime(std::chrono::nanoseconds(static_cast<std::int64_t>(ns > max ? max : ns)));
}

// A time before 1970 becomes 0, so after a reload its entry no longer equals the real time and
// lookup misses.
std::uint64_t to_nanoseconds(FileTime t) {
  const auto ns = t.time_since_epoch().count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

std::optional<PackageCountMap> parse_package_counts(std::string_view text) {
  json::Reader r(text);
  PackageCountMap entries;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    std::string key(name);
    if (json::Status b = r.begin_array(); !b) return b;
    std::uint64_t values[3] = {};
    for (int i = 0; i < 3; ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return std::unexpected(r.invalid_length(static_cast<std::size_t>(i), "3 elements"));
      // The third number is held to 32 bits while reading, so the narrowing cast below loses
      // nothing.
      auto v = i < 2 ? r.read_u64() : r.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32");
      if (!v) return std::unexpected(std::move(v).error());
      values[i] = *v;
    }
    if (json::Status e = r.end_array(); !e) return e;
    entries.insert_or_assign(std::move(key), PackageCountEntry{from_nanoseconds(values[0]),
                                                               from_nanoseconds(values[1]),
                                                               static_cast<std::uint32_t>(values[2])});
    return {};
  });
  // One bad member, or text after the object, discards all entries rather than keeping those read
  // so far.
  if (!s || !r.end()) return std::nullopt;
  return entries;
}

std::string package_counts_to_json(const PackageCountMap& entries) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  for (const auto& [key, e] : entries) {
    w.key(key).begin_array().u64(to_nanoseconds(e.manifest_time)).u64(to_nanoseconds(e.folder_time)).u64(e.count);
    w.end_array();
  }
  w.end_object();
  return out;
}

std::optional<std::filesystem::path> package_counts_file() {
  auto folder = environment_folder();
  if (!folder) return std::nullopt;
  return *folder / "Cache" / "package-counts.json";
}

PackageCountMap load_package_count_cache(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return {};
  auto entries = parse_package_counts(s.str());
  return entries ? std::move(*entries) : PackageCountMap{};
}

std::optional<FileTime> modified_time(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Both parts are joined into one count: 5 s and 7 ns give 5000000007 ns.
  return FileTime(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

PackageCountCache& PackageCountCache::shared() {
  // A local static is initialised once; threads that arrive during the load wait for it.
  static PackageCountCache cache([] {
    auto file = package_counts_file();
    return file ? load_package_count_cache(*file) : PackageCountMap{};
  }());
  return cache;
}

// Times are compared for equality, not order, so a manifest put back with an older time misses
// too. A stale entry stays until insert replaces it. The mutex is not recursive: a function run by
// with_entries must not call this.
std::optional<std::uint32_t> PackageCountCache::lookup(const std::string& project, FileTime manifest_time,
                                                       FileTime folder_time) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(project);
  if (found == entries_.end() || found->second.manifest_time != manifest_time ||
      found->second.folder_time != folder_time) {
    return std::nullopt;
  }
  return found->second.count;
}

void PackageCountCache::insert(std::string project, PackageCountEntry entry) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(project), entry);
}

// Returns a copy, so the caller can work on it without the lock.
PackageCountMap PackageCountCache::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace orvandel::utils
