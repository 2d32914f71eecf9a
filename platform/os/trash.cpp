#include <platform/os/trash.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>

namespace platform::os {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

std::optional<std::string> lookup(const TrashOptions& options, std::string_view name) {
  if (options.env) return options.env(name);
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

/// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

/// A trash whose two halves are held open: once checked, nothing can swap
/// them for something else before the entry arrives.
struct OpenTrash {
  fs::path root;
  Fd files;
  Fd info;
};

/// Why a folder cannot serve as a trash, in words for the user.
using Refusal = std::string;

/// Opens `name` in the folder `parent` when it is a private folder of this
/// user on `device`, creating it (0700) when it is missing. A link is never
/// followed, not even to a folder of ours.
std::expected<Fd, Refusal> open_private_folder(int parent, const std::string& name, const fs::path& shown,
                                               dev_t device) {
  const bool created = ::mkdirat(parent, name.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return std::unexpected(fmt::format("{} cannot be created: {}", shown.string(), std::strerror(errno)));
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    struct stat st{};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("{} is a symbolic link", shown.string()));
      if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", shown.string()));
    }
    return std::unexpected(fmt::format("{} cannot be opened: {}", shown.string(), std::strerror(err)));
  }
  // The creation mode went through the umask.
  if (created) (void)::fchmod(fd.get(), 0700);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fmt::format("{} cannot be read: {}", shown.string(), std::strerror(errno)));
  if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("{} belongs to user id {}", shown.string(), st.st_uid));
  if ((st.st_mode & 0777) != 0700) {
    return std::unexpected(fmt::format("{} has the permissions {:04o}, not 0700", shown.string(), st.st_mode & 0777));
  }
  if (st.st_dev != device) return std::unexpected(fmt::format("{} is on another file system", shown.string()));
  return fd;
}

/// The "files" and "info" folders of a trash folder that passed the test.
std::expected<OpenTrash, Refusal> open_halves(const Fd& root, const fs::path& shown, dev_t device) {
  auto files = open_private_folder(root.get(), "files", shown / "files", device);
  if (!files) return std::unexpected(std::move(files.error()));
  auto info = open_private_folder(root.get(), "info", shown / "info", device);
  if (!info) return std::unexpected(std::move(info.error()));
  return OpenTrash{shown, std::move(*files), std::move(*info)};
}

/// The trash of this user at `top`, the top folder of the file system
/// `device`: "$top/.Trash/$uid" when the shared folder qualifies, else
/// "$top/.Trash-$uid".
std::expected<OpenTrash, Refusal> open_top_trash(const fs::path& top, dev_t device) {
  Fd top_fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top_fd) return std::unexpected(fmt::format("{} cannot be opened: {}", top.string(), std::strerror(errno)));
  const std::string uid = std::to_string(::geteuid());

  std::string shared_refusal;
  const fs::path shared_path = top / ".Trash";
  Fd shared(::openat(top_fd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (shared) {
    struct stat st{};
    if (::fstat(shared.get(), &st) != 0 || (st.st_mode & S_ISVTX) == 0 || st.st_dev != device) {
      shared_refusal = fmt::format("{} is not a sticky folder", shared_path.string());
    } else if (auto mine = open_private_folder(shared.get(), uid, shared_path / uid, device); !mine) {
      shared_refusal = std::move(mine.error());
    } else if (auto trash = open_halves(*mine, shared_path / uid, device); !trash) {
      shared_refusal = std::move(trash.error());
    } else {
      return trash;
    }
  } else if (errno != ENOENT) {
    shared_refusal = fmt::format("{} is not a real folder", shared_path.string());
  }

  const std::string own_name = ".Trash-" + uid;
  std::expected<OpenTrash, Refusal> own = [&]() -> std::expected<OpenTrash, Refusal> {
    auto folder = open_private_folder(top_fd.get(), own_name, top / own_name, device);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return open_halves(*folder, top / own_name, device);
  }();
  if (!own && !shared_refusal.empty()) return std::unexpected(shared_refusal + "; " + own.error());
  return own;
}

std::expected<void, IoError> make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::unexpected(IoError::from_errno(errno, "failed to create " + dir.string()));
}

/// The home trash, created when missing. It lies among the user's own files,
/// so it is taken as it is found (also through a link).
std::expected<OpenTrash, IoError> open_home_trash(const fs::path& trash) {
  std::error_code ec;
  fs::create_directories(trash.parent_path(), ec);
  for (const fs::path& dir : {trash, trash / "files", trash / "info"}) {
    if (auto r = make_private_dir(dir); !r) return std::unexpected(std::move(r.error()));
  }
  OpenTrash out{trash, Fd(::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), Fd()};
  if (!out.files) return std::unexpected(IoError::from_errno(errno, "failed to open the trash " + trash.string()));
  out.info = Fd(::open((trash / "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.info) return std::unexpected(IoError::from_errno(errno, "failed to open the trash " + trash.string()));
  return out;
}

// The top folder of the file system that holds `path`.
fs::path mount_top(const fs::path& path, dev_t device) {
  fs::path top = path;
  while (top.has_parent_path() && top.parent_path() != top) {
    struct stat st{};
    if (::lstat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
    top = top.parent_path();
  }
  return top;
}

std::string local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

/// Claims a free entry name in `trash` for `base` and writes its record
/// there; answers the name.
std::expected<std::string, IoError> claim_entry(const OpenTrash& trash, const std::string& base,
                                                const std::string& recorded) {
  for (unsigned n = 0;; ++n) {
    const std::string name = n == 0 ? base : fmt::format("{}.{}", base, n);
    const std::string info = name + ".trashinfo";
    // The record is claimed first, with an exclusive create: two trashers
    // never pick the same name.
    const int fd = ::openat(trash.info.get(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(IoError::from_errno(errno, "failed to create " + (trash.root / "info" / info).string()));
    }
    struct stat existing{};
    if (::fstatat(trash.files.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      // A stray entry without a record: leave it and try the next name.
      ::close(fd);
      ::unlinkat(trash.info.get(), info.c_str(), 0);
      continue;
    }
    const std::string record =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_info_path(recorded), local_time_now());
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const int write_errno = errno;
    ::close(fd);
    if (!written) {
      ::unlinkat(trash.info.get(), info.c_str(), 0);
      return std::unexpected(IoError::from_errno(write_errno, "failed to write " + (trash.root / "info" / info).string()));
    }
    return name;
  }
}

void release_entry(const OpenTrash& trash, const std::string& name) {
  ::unlinkat(trash.info.get(), (name + ".trashinfo").c_str(), 0);
}

/// Moves `absolute` into `trash` under its recorded path.
std::expected<void, IoError> move_into(const fs::path& absolute, const fs::path& shown, const OpenTrash& trash,
                                       const std::string& recorded) {
  auto name = claim_entry(trash, absolute.filename().string(), recorded);
  if (!name) return std::unexpected(std::move(name.error()));
  if (::renameat(AT_FDCWD, absolute.c_str(), trash.files.get(), name->c_str()) != 0) {
    const int err = errno;
    release_entry(trash, *name);
    return std::unexpected(IoError::from_errno(err, "failed to move " + shown.string() + " to the trash"));
  }
  return {};
}

/// Copies `absolute` into the home trash and then removes it: the way into
/// the trash when its own file system has none that can be used.
std::expected<void, IoError> copy_into(const fs::path& absolute, const fs::path& shown, const OpenTrash& home,
                                       const std::string& why) {
  const std::string context = fmt::format("cannot trash {}: {}", shown.string(), why);
  // Nothing is copied that could not be removed afterwards.
  if (::access(absolute.parent_path().c_str(), W_OK | X_OK) != 0) {
    return std::unexpected(IoError::from_errno(errno, context + "; nor can it be removed from its folder"));
  }
  auto name = claim_entry(home, absolute.filename().string(), absolute.string());
  if (!name) return std::unexpected(name.error().context(context));
  const fs::path copy = home.root / "files" / *name;
  std::error_code ec;
  fs::copy(absolute, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(copy, ignored);
    release_entry(home, *name);
    return std::unexpected(
        IoError::from_code(ec, context + "; copying it into the home trash " + home.root.string() + " failed"));
  }
  fs::remove_all(absolute, ec);
  if (ec) {
    // The whole copy is in the trash; what is left of the original stays.
    return std::unexpected(IoError::from_code(ec, "copied " + shown.string() + " into the home trash " +
                                                      home.root.string() + " but failed to remove it"));
  }
  return {};
}

}  // namespace

std::string trash_info_path(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::expected<fs::path, IoError> home_trash_folder(const TrashOptions& options) {
  auto data = lookup(options, "XDG_DATA_HOME");
  if (data && !data->empty() && fs::path(*data).is_absolute()) return fs::path(*data) / "Trash";
  auto home = lookup(options, "HOME");
  if (home && !home->empty() && fs::path(*home).is_absolute()) return fs::path(*home) / ".local" / "share" / "Trash";
  return std::unexpected(IoError(ErrorKind::NotFound, "no home folder for the trash"));
}

std::expected<void, IoError> move_to_trash(const fs::path& path, const TrashOptions& options) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec || absolute.filename().empty()) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "cannot trash " + path.string()));
  }
  struct stat target{};
  if (::lstat(absolute.c_str(), &target) != 0) {
    return std::unexpected(IoError::from_errno(errno, "failed to trash " + path.string()));
  }

  auto home_path = home_trash_folder(options);
  if (!home_path) return std::unexpected(home_path.error());
  auto home = open_home_trash(*home_path);
  if (!home) return std::unexpected(std::move(home.error()));
  struct stat home_st{};
  if (::fstat(home->files.get(), &home_st) != 0) {
    return std::unexpected(IoError::from_errno(errno, "failed to open the trash " + home_path->string()));
  }
  if (home_st.st_dev == target.st_dev) return move_into(absolute, path, *home, absolute.string());

  // Another file system: its own trash at its top, paths recorded from there.
  const fs::path top = options.top_folder ? options.top_folder(absolute) : mount_top(absolute, target.st_dev);
  auto top_trash = open_top_trash(top, target.st_dev);
  if (top_trash) return move_into(absolute, path, *top_trash, absolute.lexically_relative(top).string());
  support::log::warn(trash_target, "the trash of {} cannot be used ({}); copying {} into the home trash",
                     top.string(), top_trash.error(), path.string());
  return copy_into(absolute, path, *home, "the trash of " + top.string() + " cannot be used (" + top_trash.error() + ")");
}

}  // namespace platform::os
