#include <orvandel/utils/extract_zip_to_folder.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/zip/archive.hpp>
#include <support/zip/source.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

namespace orvandel::utils {

namespace fs = std::filesystem;
using records::CommandError;
using support::error::ErrorKind;
using support::error::IoError;
using support::zip::ZipArchive;

namespace {

/// Each worker's one copy buffer.
constexpr std::size_t copy_buffer_size = 256 * 1024;
/// Workers decoding at once; the folder's disk and the archive's reads gain
/// little beyond this.
constexpr std::size_t most_workers = 4;
/// Files opened and waiting for a worker, per worker.
constexpr std::size_t queued_per_worker = 2;

/// One entry, checked: where it goes below the folder.
struct PlannedEntry {
  std::size_t index = 0;
  std::string name;
  fs::path relative;
  bool folder = false;
  /// A later entry writes the same file: this one is passed over.
  bool replaced = false;
  /// The stored Unix mode of a regular file; none when the archive holds none.
  std::optional<std::uint32_t> file_mode;
};

std::expected<std::vector<PlannedEntry>, CommandError> plan_entries(const ZipArchive& zip) {
  std::vector<PlannedEntry> plan;
  plan.reserve(zip.entries().size());
  std::unordered_map<std::string, std::size_t> last_file;
  for (const support::zip::ZipEntry& entry : zip.entries()) {
    if (!entry.name) return std::unexpected(CommandError::unrecoverable_message("non-utf8 path in zip"));
    auto components = velmoth_vpm::utils::entry_components(*entry.name);
    if (!components) {
      // A NUL byte is refused in its own words (the NUL written out); any
      // other refused name would leave the folder.
      const bool nul = entry.name->find('\0') != std::string::npos;
      return std::unexpected(CommandError::unrecoverable_message(
          nul ? components.error().message : fmt::format("directory traversal detected in zip: {}", *entry.name)));
    }
    fs::path relative;
    for (const std::string& component : *components) relative /= component;
    std::optional<std::uint32_t> mode = entry.unix_mode();
    if (mode && (*mode & S_IFMT) != S_IFREG) mode.reset();
    const bool folder = entry.name->ends_with('/');
    if (!folder) {
      // The last entry of a name is what stays; two workers never write one file.
      auto [slot, fresh] = last_file.try_emplace(relative.native(), plan.size());
      if (!fresh) {
        plan[slot->second].replaced = true;
        slot->second = plan.size();
      }
    }
    plan.push_back({entry.index, *entry.name, std::move(relative), folder, false, mode});
  }
  return plan;
}

/// The nearest of `folder` and its parents below `root` that is there but
/// is no folder (a file, or a link not followed); none when there is none.
std::optional<fs::path> blocking_entry(const fs::path& root, const fs::path& folder) {
  fs::path at = root;
  for (const fs::path& component : folder) {
    at /= component;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode)) return at;
  }
  return std::nullopt;
}

/// An entry's failure: the entry as named in the archive, where it was to
/// go, and why.
CommandError entry_error(const fs::path& root, const PlannedEntry& entry, std::string_view reason) {
  return CommandError::unrecoverable_message(
      fmt::format("couldn't unpack \"{}\" to {}: {}", entry.name, (root / entry.relative).string(), reason));
}

/// A folder for `entry` (the entry itself or the parent of its file) that
/// could not be made; a file or link in the way is named.
CommandError folder_error(const fs::path& root, const PlannedEntry& entry, const fs::path& folder,
                          const IoError& error) {
  if (auto in_way = blocking_entry(root, folder)) {
    return entry_error(root, entry,
                       fmt::format("{} is there and is not a folder ({})", in_way->string(), error.to_string()));
  }
  return entry_error(root, entry, error.to_string());
}

/// A file for `entry` that could not be made or written.
CommandError file_error(const fs::path& root, const PlannedEntry& entry, const IoError& error) {
  if (error.kind == ErrorKind::IsADirectory) {
    return entry_error(root, entry, fmt::format("a folder is there ({})", error.to_string()));
  }
  return entry_error(root, entry, error.to_string());
}

/// A file opened for its entry, waiting for a worker to fill it.
struct FileJob {
  std::size_t position = 0;  // in the plan
  const PlannedEntry* entry = nullptr;
  support::zip::EntryReader reader;
  velmoth_vpm::io::File file;
};

/// The first failure by the archive's order: the entries before it are
/// unpacked, none after it is started.
class FirstFailure {
 public:
  [[nodiscard]] bool stops(std::size_t position) const { return at_.load(std::memory_order_acquire) <= position; }
  void record(std::size_t position, CommandError error) {
    std::lock_guard lock(mutex_);
    if (position >= at_.load(std::memory_order_relaxed)) return;
    error_ = std::move(error);
    at_.store(position, std::memory_order_release);
  }
  [[nodiscard]] std::optional<CommandError> take() {
    std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::atomic<std::size_t> at_{std::numeric_limits<std::size_t>::max()};
  std::mutex mutex_;
  std::optional<CommandError> error_;
};

/// Opened files handed from the planner to the workers; at most `capacity`
/// wait at once, so the open files and decoders stay few.
class JobQueue {
 public:
  explicit JobQueue(std::size_t capacity) : capacity_(capacity) {}
  void push(FileJob job) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < capacity_; });
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }
  /// None once the queue is closed and empty.
  std::optional<FileJob> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return std::nullopt;
    FileJob job = std::move(jobs_.front());
    jobs_.pop_front();
    room_.notify_one();
    return job;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<FileJob> jobs_;
  bool closed_ = false;
};

std::expected<void, IoError> fill_file(FileJob& job, std::span<std::byte> buffer, const ZipExtractOptions& options) {
  for (;;) {
    auto got = job.reader.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    const std::string_view block(reinterpret_cast<const char*>(buffer.data()), *got);
    if (auto written = job.file.write_all(block); !written) return std::unexpected(written.error());
  }
  if (options.apply_owner_modes && job.entry->file_mode) {
    struct stat st {};
    if (::fstat(job.file.native_handle(), &st) != 0) return std::unexpected(velmoth_vpm::io::os_error(errno));
    // The owner's bits as stored, the others as the file was made; set-id
    // and sticky bits never come from an archive.
    const ::mode_t mode = (st.st_mode & 077) | (static_cast<::mode_t>(*job.entry->file_mode) & S_IRWXU);
    if (::fchmod(job.file.native_handle(), mode) != 0) return std::unexpected(velmoth_vpm::io::os_error(errno));
  }
  return job.file.close();
}

/// The folders made so far, with all their parents: a file's parent that is
/// known is not made again.
class MadeFolders {
 public:
  explicit MadeFolders(const velmoth_vpm::io::ProjectRootIo& io) : io_(io) {}
  std::expected<void, IoError> make(const fs::path& folder) {
    if (made_.contains(folder.native())) return {};
    if (auto made = io_.create_dir_all(folder); !made) return std::unexpected(made.error());
    // Up to the first one known, the destination itself ("") the last.
    for (fs::path at = folder; made_.insert(at.native()).second && !at.empty();) at = at.parent_path();
    return {};
  }

 private:
  const velmoth_vpm::io::ProjectRootIo& io_;
  std::unordered_set<std::string> made_;
};

}  // namespace

std::expected<void, CommandError> extract_zip_to_folder(const fs::path& archive, const fs::path& destination,
                                                        const velmoth_vpm::utils::ExtractLimits& limits,
                                                        const ZipExtractOptions& options) {
  auto source = support::zip::RandomAccessSource::open_file(archive);
  if (!source) return std::unexpected(CommandError::from_error(source.error()));
  auto zip = ZipArchive::open(std::move(*source));
  if (!zip) return std::unexpected(CommandError::unrecoverable_message(fmt::format("bad zip: {}", zip.error().to_string())));

  auto plan = plan_entries(*zip);
  if (!plan) return std::unexpected(std::move(plan.error()));
  std::vector<std::size_t> files;
  for (const PlannedEntry& entry : *plan) {
    if (!entry.folder) files.push_back(entry.index);
  }
  if (auto room = velmoth_vpm::utils::check_extract_size(*zip, files, &destination, limits); !room) {
    return std::unexpected(CommandError::from_error(room.error()));
  }
  if (plan->empty()) return {};

  // This thread makes the folders and opens each file in the archive's
  // order, so what is in the way fails as it would one entry at a time;
  // the workers decode and write the opened files. Every path goes through
  // the folder-rooted access, which also refuses a link in the folder that
  // leads out of it.
  const velmoth_vpm::io::ProjectRootIo io(destination);
  const std::size_t workers = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), files.size()), 1, most_workers);
  FirstFailure failure;
  JobQueue queue(workers * queued_per_worker);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        std::vector<std::byte> buffer(copy_buffer_size);
        while (std::optional<FileJob> job = queue.pop()) {
          // A job after the first failure is dropped; its file stays as opened.
          if (failure.stops(job->position)) continue;
          try {
            if (auto filled = fill_file(*job, buffer, options); !filled) {
              failure.record(job->position, file_error(destination, *job->entry, filled.error()));
            }
          } catch (const std::exception& e) {
            failure.record(job->position, entry_error(destination, *job->entry, e.what()));
          }
        }
      });
    }
    // Closed however this thread leaves, before the workers are joined.
    struct CloseOnExit {
      JobQueue& queue;
      ~CloseOnExit() { queue.close(); }
    } const closing{queue};
    MadeFolders folders(io);
    for (std::size_t position = 0; position < plan->size(); ++position) {
      if (failure.stops(position)) break;
      const PlannedEntry& entry = (*plan)[position];
      if (entry.folder) {
        if (auto made = folders.make(entry.relative); !made) {
          failure.record(position, folder_error(destination, entry, entry.relative, made.error()));
        }
        continue;
      }
      if (entry.replaced) continue;
      if (auto made = folders.make(entry.relative.parent_path()); !made) {
        failure.record(position, folder_error(destination, entry, entry.relative.parent_path(), made.error()));
        continue;
      }
      auto reader = zip->open_entry(entry.index);
      if (!reader) {
        failure.record(position, CommandError::unrecoverable_message(
                                     fmt::format("bad zip entry: {}", reader.error().to_string())));
        continue;
      }
      auto file = io.create(entry.relative);
      if (!file) {
        failure.record(position, file_error(destination, entry, file.error()));
        continue;
      }
      queue.push(FileJob{position, &entry, std::move(*reader), std::move(*file)});
    }
  }
  if (auto error = failure.take()) return std::unexpected(std::move(*error));
  return {};
}

std::expected<void, records::CommandError> check_archive_caps(const fs::path& archive, const ArchiveCaps& caps) {
  auto opened = support::zip::ZipArchive::open_file(archive);
  if (!opened) return {};
  const auto& entries = opened->entries();
  if (entries.size() > caps.entries)
    return std::unexpected(records::CommandError::unrecoverable_message(std::string(caps.message)));
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    if (entry.uncompressed_size > caps.unpacked_bytes - total) {
      return std::unexpected(records::CommandError::unrecoverable_message(std::string(caps.message)));
    }
    total += entry.uncompressed_size;
  }
  return {};
}

}  // namespace orvandel::utils
