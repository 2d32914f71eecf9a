/*
 * Plans a whole archive before it touches the disk: each entry name is turned into path
 * components, folders and files are gathered, and the stated sizes are held against the limits.
 * Only then are the folders made and the files decoded, either one by one or by the calling thread
 * together with pool helpers that draw from one shared counter. The first two steps fail without
 * writing, so their order before the folder loop must stay. The override of the free space for
 * restores is process-wide state behind a mutex, read each time restore limits are made.
 */
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <sys/statvfs.h>

namespace velmoth_vpm::utils {

namespace {

using support::error::ErrorKind;
using support::error::IoError;

IoError traversal(std::string_view name) {
  return IoError(ErrorKind::InvalidData, fmt::format("directory traversal detected: {}", name));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A letter and a colon are enough, with no separator after them: "c:x" matches just as "C:\x"
// does.
bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// One file to write: the position of its entry in the archive's entries, and the project-relative
// path it goes to.
struct FileJob {
  std::size_t index = 0;
  std::filesystem::path target;
};

// Sums that would wrap stick at the maximum, so huge stated sizes cannot add up to a small total.
// The test subtracts first, as a + b itself could already have wrapped.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The test for zero guards the division. A product that would not fit becomes the maximum.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max()
                                                                     : a * b;
}

/// Refuses, before anything is written, files whose stated sizes exceed what
/// the archive's size allows or what the destination's disk has free.
io::IoResult<void> check_room(const support::zip::ZipArchive& archive, const std::vector<FileJob>& files,
                              const io::ProjectRootIo& io, const std::filesystem::path& destination,
                              const ExtractLimits& limits) {
  std::vector<std::size_t> indexes;
  indexes.reserve(files.size());
  for (const auto& job : files) indexes.push_back(job.index);
  // A destination the file access refuses is reported by the first write.
  auto target = io.resolve(destination, io::ProjectRootIo::Use::Follow);
  // A null target skips the free space part, while the bound by archive size still applies.
  return check_extract_size(archive, indexes, target ? &*target : nullptr, limits);
}

io::IoResult<void> write_entry(const support::zip::ZipArchive& archive, const io::ProjectRootIo& io,
                               const FileJob& job) {
  auto file = io.create(job.target);
  if (!file) return std::unexpected(file.error());
  auto copied = archive.copy_entry(job.index, support::zip::fd_sink(file->native_handle()));
  if (!copied) return std::unexpected(copied.error());
  // The result of closing is passed on, so that a failure reported only at that point still fails
  // the entry.
  return file->close();
}

}  // namespace

io::IoResult<void> check_extract_size(const support::zip::ZipArchive& archive, std::span<const std::size_t> files,
                                      const std::filesystem::path* target, const ExtractLimits& limits) {
  std::uint64_t stated = 0;
  // Each index must be a valid position in the entries; it is not checked here.
  for (const std::size_t index : files) stated = saturating_add(stated, archive.entries()[index].uncompressed_size);
  const std::uint64_t archive_size = archive.source().size;
  // The larger bound wins: a 1,000 byte archive at 200 times gives 200,000 bytes, so the 16 MiB
  // floor applies, while a 1 MiB archive may hold 200 MiB.
  const std::uint64_t allowed = std::max(limits.floor, saturating_mul(archive_size, limits.max_expansion));
  if (limits.bound_by_archive_size && stated > allowed) {
    return std::unexpected(
        IoError(ErrorKind::InvalidData,
                fmt::format("refusing to extract the archive: its files would take {} bytes, more than {} times the "
                            "archive's size of {} bytes (at most {} bytes)",
                            stated, limits.max_expansion, archive_size, allowed)));
  }
  if (!limits.free_space || stated == 0 || target == nullptr) return {};
  // An unknown free space refuses nothing, and files that fit exactly pass.
  if (auto free = limits.free_space(*target); free && stated > *free) {
    return std::unexpected(IoError(
        ErrorKind::Other, fmt::format("refusing to extract the archive: its files would take {} bytes but only {} "
                                      "bytes are free on the disk of {}",
                                      stated, *free, target->string())));
  }
  return {};
}

namespace {

using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

std::mutex& restore_free_space_mutex() {
  static std::mutex mutex;
  return mutex;
}

FreeSpace& restore_free_space_override() {
  static FreeSpace free;
  return free;
}

}  // namespace

ExtractLimits restore_limits() {
  ExtractLimits limits;
  limits.bound_by_archive_size = false;
  // Held over both the test and the copy, so the override cannot be exchanged between them.
  const std::lock_guard lock(restore_free_space_mutex());
  if (restore_free_space_override()) limits.free_space = restore_free_space_override();
  return limits;
}

void set_restore_free_space_override(FreeSpace free) {
  const std::lock_guard lock(restore_free_space_mutex());
  restore_free_space_override() = std::move(free);
}

std::optional<std::uint64_t> free_space_at(const std::filesystem::path& path) {
  // The destination is usually not made yet: ask for its nearest parent.
  std::filesystem::path at = path;
  for (;;) {
    struct statvfs fs {};
    // Available blocks times the fragment size, which is the unit statvfs counts blocks in.
    if (::statvfs(at.c_str(), &fs) == 0) return saturating_mul(fs.f_bavail, fs.f_frsize);
    // Only a missing path moves up to its parent, as from /p/new/pkg to /p/new and then /p.
    // Another error, or a path with nothing left below its root, ends the search without an
    // answer.
    if (errno != ENOENT || !at.has_relative_path()) return std::nullopt;
    at = at.parent_path();
  }
}

// For example, "a\b//./c.txt" gives "a", "b" and "c.txt", while "a/../b" is refused even though it
// would stay inside the destination.
io::IoResult<std::vector<std::string>> entry_components(std::string_view name) {
  if (name.empty()) return std::vector<std::string>{};
  if (name.find('\0') != std::string_view::npos) {
    // The system would read such a name only up to the NUL: shown with the
    // NUL written out, never as raw bytes in a message.
    std::string shown;
    for (const char c : name) shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    return std::unexpected(
        IoError(ErrorKind::InvalidData, fmt::format("NUL character in a name in the zip: {}", shown)));
  }
  if (is_separator(name.front()) || has_drive_prefix(name)) return std::unexpected(traversal(name));
  std::vector<std::string> components;
  std::size_t start = 0;
  // The bound includes the size itself: after a trailing separator one last empty part is taken,
  // which is dropped, and the next start lies past the end.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const auto part = name.substr(start, end - start);
    // Compared as a whole component, so a name such as "..a" passes.
    if (part == "..") return std::unexpected(traversal(name));
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

io::IoResult<void> extract_zip(const support::zip::ZipArchive& archive, const io::ProjectRootIo& io,
                               const std::filesystem::path& destination, support::tasks::Pool* pool,
                               std::size_t workers, const ExtractLimits& limits) {
  // Check every name and plan the folders before writing anything.
  std::set<std::filesystem::path> folders{destination};
  std::vector<FileJob> files;
  std::unordered_map<std::string, std::size_t> file_slot;
  for (const auto& entry : archive.entries()) {
    if (!entry.name) return std::unexpected(IoError(ErrorKind::InvalidData, "path in zip file is not utf8"));
    auto components = entry_components(*entry.name);
    if (!components) return std::unexpected(components.error());
    std::filesystem::path target = destination;
    for (const auto& c : *components) target /= c;
    // Tested on the raw name, because the components no longer show a trailing slash.
    if (entry.name->ends_with('/')) {
      folders.insert(target);
      continue;
    }
    folders.insert(target.parent_path());
    // A later entry of the same name replaces the earlier one.
    auto [slot, fresh] = file_slot.try_emplace(target.string(), files.size());
    // The slot is keyed by the built path, so "a/b" and "a//b" count as the same file. If they are
    // entries 0 and 5, the one job keeps its place and its index becomes 5; no two tasks then
    // write the same path, and the size check counts that file once.
    if (fresh) {
      files.push_back({entry.index, std::move(target)});
    } else {
      files[slot->second].index = entry.index;
    }
  }

  // Has to come after the loop, when replaced entries are out of the list, and before the first
  // folder is made.
  if (auto room = check_room(archive, files, io, destination, limits); !room) return room;

  // In sorted order a folder comes after its parent, so each call makes at
  // most one new folder.
  for (const auto& folder : folders) {
    if (auto made = io.create_dir_all(folder); !made) return made;
  }

  if (pool == nullptr || workers <= 1 || files.size() <= 1) {
    for (const auto& job : files) {
      if (auto written = write_entry(archive, io, job); !written) return written;
    }
    return {};
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::optional<std::pair<std::size_t, IoError>> first_error;
  auto work = [&] {
    // The flag only stops further entries from being taken; those already being written run to
    // their end. The error itself travels under the mutex.
    while (!failed.load(std::memory_order_relaxed)) {
      // Each index is handed out once, so no two threads share a job. Relaxed order is enough,
      // since the list of files no longer changes.
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= files.size()) return;
      if (auto written = write_entry(archive, io, files[i]); !written) {
        std::lock_guard lock(mutex);
        failed = true;
        // Report the failure of the earliest entry among those that failed.
        if (!first_error || first_error->first > i) first_error.emplace(i, written.error());
        return;
      }
    }
  };
  // The calling thread is one of the workers: 4 workers and 3 files make 2 helpers.
  const std::size_t helpers = std::min(workers, files.size()) - 1;
  std::vector<support::tasks::JoinHandle<void>> handles;
  handles.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) handles.push_back(pool->spawn(work));
  work();
  // The tasks refer to local variables of this function, so all of them must be joined before it
  // returns.
  for (auto& joined : support::tasks::join_all(std::move(handles))) {
    // The calling thread takes every entry a helper did not get to; a helper
    // that threw has lost the entry it held.
    if (!joined && joined.error().kind == support::tasks::JoinError::Kind::Panicked) {
      std::lock_guard lock(mutex);
      // An entry's own error takes precedence over a thrown one; the index used here lies past
      // every real job.
      if (!first_error) first_error.emplace(files.size(), joined.error().to_io_error());
    }
  }
  if (first_error) return std::unexpected(first_error->second);
  return {};
}

}  // namespace velmoth_vpm::utils
