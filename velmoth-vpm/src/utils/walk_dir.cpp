#include <velmoth_vpm/utils/walk_dir.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

namespace velmoth_vpm::utils {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view walk_dir_target = "velmoth_vpm::utils";

// The listing buffer of one worker: a few hundred entries per system call.
constexpr std::size_t kListingBuffer = 32 * 1024;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

void warn_unreadable(const fs::path& folder, int err) {
  support::log::warn(walk_dir_target, "error reading directory {}: {}", folder.string(), io::os_error(err));
}

// Opens a folder below the walk's starting folder, refusing any link on the
// way: the names were listed as folders, and one replaced by a link since
// must not lead the walk elsewhere. Without `openat2` (an older kernel, or a
// sandbox that refuses it) only the last name is kept from being a link.
int open_below(int start_fd, const std::string& relative) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
  static std::atomic<bool> without_openat2{false};
  if (!without_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = ::syscall(SYS_openat2, start_fd, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno == ENOSYS) without_openat2.store(true, std::memory_order_relaxed);
      if (errno != ENOSYS && errno != EPERM) return -1;
      break;
    }
  }
  return ::openat(start_fd, relative.c_str(), kFlags);
}

WalkEntryType entry_type(int folder_fd, const dirent64& e) {
  switch (e.d_type) {
    case DT_DIR: return WalkEntryType::Folder;
    case DT_LNK: return WalkEntryType::Link;
    case DT_UNKNOWN: {
      struct stat st {};
      if (::fstatat(folder_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return WalkEntryType::Unknown;
      if (S_ISLNK(st.st_mode)) return WalkEntryType::Link;
      return S_ISDIR(st.st_mode) ? WalkEntryType::Folder : WalkEntryType::File;
    }
    default: return WalkEntryType::File;
  }
}

// A folder still to list: its project-relative path and its path below the
// starting folder (empty for the starting folder itself).
struct Pending {
  fs::path path;
  std::string below;
};

// Lists one folder, visiting its entries in listing order, and returns the
// folders to list at the next depth.
std::vector<Pending> list_folder(int start_fd, const Pending& folder, std::size_t depth, std::size_t place,
                                 std::vector<char>& buffer, const std::function<void(const WalkEntry&)>& visit) {
  std::vector<Pending> below;
  const int opened = folder.below.empty() ? start_fd : open_below(start_fd, folder.below);
  if (opened < 0) {
    warn_unreadable(folder.path, errno);
    return below;
  }
  const Fd owned(folder.below.empty() ? -1 : opened);
  const bool trace = support::log::enabled(support::log::Level::Trace, walk_dir_target);
  std::size_t index = 0;
  for (;;) {
    const ssize_t n = ::getdents64(opened, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      warn_unreadable(folder.path, errno);
      break;
    }
    if (n == 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto& e = *reinterpret_cast<const dirent64*>(buffer.data() + pos);
      pos += e.d_reclen;
      const std::string_view name(e.d_name);
      if (name == "." || name == "..") continue;
      const WalkEntryType type = entry_type(opened, e);
      const fs::path path = folder.path / name;
      if (type == WalkEntryType::Folder || type == WalkEntryType::Unknown) {
        below.push_back(
            Pending{path, folder.below.empty() ? std::string(name) : folder.below + "/" + std::string(name)});
      }
      if (trace) support::log::trace(walk_dir_target, "yield: {}", path.string());
      visit(WalkEntry{path, name, type, opened, WalkOrder{depth, place, index++}});
    }
  }
  return below;
}

}  // namespace

void walk_dir_levels(const io::ProjectRootIo& io, const fs::path& folder, const WalkOptions& options,
                     const std::function<void(const WalkEntry&)>& visit, const std::function<bool()>& go_deeper) {
  auto resolved = io.resolve(folder, io::ProjectRootIo::Use::Follow);
  if (!resolved) {
    support::log::warn(walk_dir_target, "error reading directory {}: {}", folder.string(), resolved.error());
    return;
  }
  const Fd start(::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (start.get() < 0) {
    warn_unreadable(folder, errno);
    return;
  }

  std::vector<Pending> level{Pending{folder, {}}};
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    if (depth > 0 && go_deeper && !go_deeper()) return;
    // Each folder's sub-folders land in its own slot, so the next depth
    // keeps the order of a one-by-one walk whoever lists what.
    std::vector<std::vector<Pending>> found(level.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      std::vector<char> buffer(kListingBuffer);
      for (;;) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= level.size()) return;
        found[i] = list_folder(start.get(), level[i], depth, i, buffer, visit);
      }
    };
    const std::size_t helpers =
        options.pool == nullptr ? 0 : std::min(std::max<std::size_t>(options.workers, 1), level.size()) - 1;
    std::vector<support::tasks::JoinHandle<void>> handles;
    handles.reserve(helpers);
    for (std::size_t h = 0; h < helpers; ++h) handles.push_back(options.pool->spawn(work));
    work();
    // A helper that never got to run (its pool shutting down) left its share
    // to the others; nothing of this depth is skipped.
    for (auto& handle : handles) (void)handle.join();

    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    std::vector<Pending> deeper;
    deeper.reserve(total);
    for (auto& f : found) std::move(f.begin(), f.end(), std::back_inserter(deeper));
    level = std::move(deeper);
  }
}

void walk_dir_relative(const io::ProjectRootIo& io, const fs::path& folder,
                       const std::function<void(const fs::path&)>& visit) {
  walk_dir_levels(io, folder, {}, [&](const WalkEntry& entry) { visit(entry.path); });
}

}  // namespace velmoth_vpm::utils
