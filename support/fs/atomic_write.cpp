#include <support/fs/atomic_write.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/fs/remove_tree.hpp>

namespace support::fs {

namespace {

using error::ErrorKind;
using error::IoError;
namespace stdfs = std::filesystem;

/// Links followed at the last name before giving up, as the system limits them.
constexpr int MAX_LINK_HOPS = 40;

IoError os_error(int err) {
  const std::error_code code(err, std::generic_category());
  return IoError(error::kind_of(code), code.message());
}

IoError last_error() { return os_error(errno); }

/// The system would read a path only up to a NUL byte, so such a path would
/// name another entry than the one the caller meant.
bool has_nul(const stdfs::path& path) { return path.native().find('\0') != std::string::npos; }

IoError nul_error() { return IoError(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte"); }

/// The file that a save of a path replaces: the path with every symbolic link
/// at its last name followed, up to where a dangling link points (links among
/// the folders on the way are left to the system), and, when something is
/// there, what lstat said of it.
struct Target {
  stdfs::path path;
  bool exists = false;
  struct stat st {};
};

/// The entry at `path` itself, links not followed.
std::expected<Target, IoError> own_entry(const stdfs::path& path) {
  if (has_nul(path)) return std::unexpected(nul_error());
  Target t{path};
  if (::lstat(t.path.c_str(), &t.st) != 0) {
    if (errno == ENOENT) return t;
    return std::unexpected(last_error());
  }
  t.exists = true;
  return t;
}

std::expected<Target, IoError> find_target(const stdfs::path& path) {
  if (has_nul(path)) return std::unexpected(nul_error());
  Target t{path};
  for (int hops = 0;; ++hops) {
    if (::lstat(t.path.c_str(), &t.st) != 0) {
      // nothing there yet: a new file (or where a dangling link points)
      if (errno == ENOENT) return t;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      return t;
    }
    if (hops == MAX_LINK_HOPS) return std::unexpected(os_error(ELOOP));
    std::string text(static_cast<std::size_t>(t.st.st_size) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(t.path.c_str(), text.data(), text.size());
      if (n < 0) return std::unexpected(last_error());
      if (static_cast<std::size_t>(n) < text.size()) {
        text.resize(static_cast<std::size_t>(n));
        break;
      }
      text.resize(text.size() * 2);  // the link changed while it was read
    }
    const stdfs::path link(text);
    t.path = link.is_absolute() ? link : t.path.parent_path() / link;
  }
}

/// Removes the temporary file unless the save got as far as the rename.
class TempGuard {
 public:
  explicit TempGuard(TempFile& temp) : temp_(temp) {}
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  ~TempGuard() {
    if (temp_.fd >= 0) ::close(temp_.fd);
    if (armed_) ::unlink(temp_.path.c_str());
  }
  void disarm() { armed_ = false; }

 private:
  TempFile& temp_;
  bool armed_ = true;
};

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

/// Forces the folder's entries to disk, so the rename survives a crash. A file
/// system that cannot do that for folders has nothing to force.
std::expected<void, IoError> sync_folder(const stdfs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};  // a folder we may write to but not read: the rename is all we can do
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return std::unexpected(os_error(err));
  return {};
}

}  // namespace

std::expected<TempFile, IoError> create_temp_file(const stdfs::path& folder, std::string_view name, ::mode_t mode) {
  if (has_nul(folder) || name.find('\0') != std::string_view::npos) return std::unexpected(nul_error());
  for (std::uint32_t n = 0;; ++n) {
    stdfs::path candidate = folder / fmt::format("{}.temp.{}", name, n);
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return TempFile{fd, std::move(candidate)};
    if (errno != EEXIST || n == std::numeric_limits<std::uint32_t>::max()) return std::unexpected(last_error());
  }
}

std::expected<void, IoError> write_atomically(const stdfs::path& path, std::string_view bytes,
                                              const AtomicWriteOptions& options) {
  auto target = options.replace_entry ? own_entry(path) : find_target(path);
  if (!target) return std::unexpected(target.error());
  const stdfs::path name = target->path.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "path has no file name"));
  }
  // With `replace_entry`, what is not a regular file is in the way: a folder
  // is removed before the rename, anything else the rename replaces.
  bool folder_in_the_way = false;
  if (target->exists && !S_ISREG(target->st.st_mode)) {
    if (!options.replace_entry) {
      if (S_ISDIR(target->st.st_mode)) return std::unexpected(os_error(EISDIR));
      return std::unexpected(IoError(ErrorKind::InvalidInput, "not a regular file"));
    }
    folder_in_the_way = S_ISDIR(target->st.st_mode);
    target->exists = false;
  }
  const stdfs::path parent = target->path.parent_path();
  const stdfs::path folder = parent.empty() ? stdfs::path(".") : parent;

  // A new file gets its mode at creation (less the umask). In place of an
  // existing one the temporary file starts owner-only and takes the old file's
  // mode before any byte goes in, so no one else ever reads through it what
  // the old file did not show them.
  const ::mode_t created = options.owner_only || target->exists ? 0600 : options.new_file_mode;
  auto temp = create_temp_file(folder, name.native(), created);
  if (!temp && temp.error().kind == ErrorKind::NotFound && options.create_parent) {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) return std::unexpected(IoError(error::kind_of(ec), ec.message()));
    temp = create_temp_file(folder, name.native(), created);
  }
  if (!temp) return std::unexpected(temp.error());
  TempGuard guard(*temp);
  if (target->exists) {
    const ::mode_t kept = target->st.st_mode & (options.owner_only ? 0700 : 0777);
    if (::fchmod(temp->fd, kept) != 0) return std::unexpected(last_error());
  }
  if (auto r = write_all(temp->fd, bytes); !r) return r;
  if (::fsync(temp->fd) != 0) return std::unexpected(last_error());
  const int fd = std::exchange(temp->fd, -1);
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  if (options.before_rename) {
    if (auto ready = options.before_rename(); !ready) return ready;
  }
  if (folder_in_the_way) {
    if (auto removed = remove_tree(target->path); !removed) return std::unexpected(removed.error());
  }
  if (::rename(temp->path.c_str(), target->path.c_str()) != 0) return std::unexpected(last_error());
  guard.disarm();
  return sync_folder(folder);
}

std::expected<int, IoError> open_regular_file(const stdfs::path& path) {
  if (has_nul(path)) return std::unexpected(nul_error());
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(os_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
    return std::unexpected(IoError(ErrorKind::InvalidInput, "not a regular file"));
  }
  // Reads of a regular file never wait anyway; the flag goes so that the
  // caller's descriptor behaves as any other.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace support::fs
