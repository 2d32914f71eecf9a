#include <platform/os/trash.hpp>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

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

std::expected<void, IoError> make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::unexpected(IoError::from_errno(errno, "failed to create " + dir.string()));
}

std::expected<void, IoError> make_trash_dirs(const fs::path& trash) {
  std::error_code ec;
  fs::create_directories(trash.parent_path(), ec);
  if (auto r = make_private_dir(trash); !r) return r;
  if (auto r = make_private_dir(trash / "files"); !r) return r;
  return make_private_dir(trash / "info");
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

  auto home_trash = home_trash_folder(options);
  if (!home_trash) return std::unexpected(home_trash.error());
  if (auto r = make_trash_dirs(*home_trash); !r) return std::unexpected(r.error());
  fs::path trash = *home_trash;
  std::string recorded = absolute.string();
  struct stat trash_st{};
  if (::stat((trash / "files").c_str(), &trash_st) != 0) {
    return std::unexpected(IoError::from_errno(errno, "failed to open the trash " + trash.string()));
  }
  if (trash_st.st_dev != target.st_dev) {
    // Another file system: its own trash at its top, paths recorded from there.
    fs::path top = mount_top(absolute, target.st_dev);
    trash = top / fmt::format(".Trash-{}", ::getuid());
    if (auto r = make_private_dir(trash); !r) return std::unexpected(r.error());
    if (auto r = make_private_dir(trash / "files"); !r) return std::unexpected(r.error());
    if (auto r = make_private_dir(trash / "info"); !r) return std::unexpected(r.error());
    recorded = absolute.lexically_relative(top).string();
  }

  const std::string base = absolute.filename().string();
  for (unsigned n = 0;; ++n) {
    const std::string name = n == 0 ? base : fmt::format("{}.{}", base, n);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path dest = trash / "files" / name;
    // The record is claimed first, with an exclusive create: two trashers
    // never pick the same name.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(IoError::from_errno(errno, "failed to create " + info.string()));
    }
    struct stat existing{};
    if (::lstat(dest.c_str(), &existing) == 0) {
      // A stray entry without a record: leave it and try the next name.
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    const std::string record =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_info_path(recorded), local_time_now());
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const int write_errno = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      return std::unexpected(IoError::from_errno(write_errno, "failed to write " + info.string()));
    }
    if (::rename(absolute.c_str(), dest.c_str()) != 0) {
      const int err = errno;
      ::unlink(info.c_str());
      return std::unexpected(IoError::from_errno(err, "failed to move " + path.string() + " to the trash"));
    }
    return {};
  }
}

}  // namespace platform::os
