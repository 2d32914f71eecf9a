#pragma once
// The package counts of projects, kept between runs in
// "Cache/package-counts.json" of the application data folder. An entry holds
// while the project's "Packages/vpm-manifest.json" and its "Packages" folder
// keep their modification times, compared to the nanosecond.
//
// The file is one object; each member is a project path (as the interface
// gave it) holding [manifest time, folder time, count], the times in
// nanoseconds since 1970 (a time before 1970 as 0). A file of any other shape
// counts as empty.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvandel::utils {

using FileTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

struct PackageCountEntry {
  FileTime manifest_time;
  FileTime folder_time;
  std::uint32_t count = 0;

  friend bool operator==(const PackageCountEntry&, const PackageCountEntry&) = default;
};

using PackageCountMap = std::map<std::string, PackageCountEntry>;

/// The file's entries, or none when the text is not exactly such an object
/// (a repeated path takes the later entry).
std::optional<PackageCountMap> parse_package_counts(std::string_view text);

/// The file's text (compact).
std::string package_counts_to_json(const PackageCountMap& entries);

/// "Cache/package-counts.json" below the application data folder.
std::optional<std::filesystem::path> package_counts_file();

/// The entries of the file at `file`; empty when it is missing or unreadable
/// or invalid. Never fails, logs nothing.
PackageCountMap load_package_count_cache(const std::filesystem::path& file);

/// The modification time of a file or folder (links followed), to the nanosecond.
std::optional<FileTime> modified_time(const std::filesystem::path& path);

/// The process-wide cache: loaded from `package_counts_file()` on first use;
/// every access takes its lock, held for one look-up, insert or snapshot.
class PackageCountCache {
 public:
  explicit PackageCountCache(PackageCountMap entries = {}) : entries_(std::move(entries)) {}

  static PackageCountCache& shared();

  /// The count stored for `project` when both times still match.
  std::optional<std::uint32_t> lookup(const std::string& project, FileTime manifest_time, FileTime folder_time) const;
  void insert(std::string project, PackageCountEntry entry);
  [[nodiscard]] PackageCountMap snapshot() const;
  /// Runs `f` on the entries with the lock held throughout (to write them out
  /// whole, one writer after the other).
  template <class F>
  decltype(auto) with_entries(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(static_cast<const PackageCountMap&>(entries_));
  }

 private:
  mutable std::mutex mutex_;
  PackageCountMap entries_;
};

}  // namespace orvandel::utils
