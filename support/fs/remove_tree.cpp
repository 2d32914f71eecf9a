#include <support/fs/remove_tree.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace support::fs {

namespace {

namespace stdfs = std::filesystem;
using error::ErrorKind;
using error::IoError;

/// Keeps the first failure of a deletion.
struct Failures {
  std::optional<IoError> first;
  void add(IoError e) {
    if (!first) first = std::move(e);
  }
  void add_errno(int err, std::string what) { add(IoError::from_errno(err, std::move(what))); }
};

/// The names in the folder, read without following a link at its place.
std::expected<std::vector<std::string>, int> names_in(const stdfs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return std::unexpected(err);
  return names;
}

/// Where the deletion stays: the file system and the mount it started on.
/// A folder with the same device can still be another mount (a bind mount of
/// a folder elsewhere on the same disk): its mount's id tells it apart.
struct Boundary {
  dev_t device = 0;
  std::optional<std::uint64_t> mount;
};

/// The id of the mount `path` is on, where the system tells it.
std::optional<std::uint64_t> mount_id(const stdfs::path& path) {
#ifdef STATX_MNT_ID
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) == 0 &&
      (stx.stx_mask & STATX_MNT_ID) != 0) {
    return stx.stx_mnt_id;
  }
#else
  (void)path;
#endif
  return std::nullopt;
}

/// Why the folder `child` (seen with `st`) is not entered, if it is outside
/// the boundary.
std::optional<std::string> outside(const stdfs::path& child, const struct stat& st, const Boundary& boundary) {
  if (st.st_dev != boundary.device) {
    return fmt::format("did not delete {}: it is on another file system", child.string());
  }
  if (boundary.mount) {
    const auto mount = mount_id(child);
    if (mount && *mount != *boundary.mount) {
      return fmt::format("did not delete {}: another folder is mounted there", child.string());
    }
  }
  return std::nullopt;
}

/// Empties `folder` (a folder inside `boundary`), depth first. No descriptor
/// is held while a subfolder is emptied, so depth costs no open files.
void empty_folder(const stdfs::path& folder, const struct stat& st, const Boundary& boundary, Failures& failures) {
  if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
  auto names = names_in(folder);
  if (!names) {
    failures.add_errno(names.error(), fmt::format("failed to read {}", folder.string()));
    return;
  }
  for (const std::string& name : *names) {
    const stdfs::path child = folder / name;
    struct stat child_st {};
    if (::lstat(child.c_str(), &child_st) != 0) {
      if (errno != ENOENT) failures.add_errno(errno, fmt::format("failed to read {}", child.string()));
      continue;
    }
    if (S_ISDIR(child_st.st_mode)) {
      if (auto why = outside(child, child_st, boundary)) {
        failures.add(IoError(ErrorKind::Other, std::move(*why)));
        continue;
      }
      empty_folder(child, child_st, boundary, failures);
      if (::rmdir(child.c_str()) != 0 && errno != ENOENT) {
        failures.add_errno(errno, fmt::format("failed to delete {}", child.string()));
      }
    } else if (::unlink(child.c_str()) != 0 && errno != ENOENT) {
      failures.add_errno(errno, fmt::format("failed to delete {}", child.string()));
    }
  }
}

}  // namespace

std::expected<void, IoError> remove_tree(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(IoError::from_errno(errno, fmt::format("failed to read {}", path.string())));
  }
  Failures failures;
  if (S_ISDIR(st.st_mode)) {
    empty_folder(path, st, Boundary{st.st_dev, mount_id(path)}, failures);
    if (!failures.first && ::rmdir(path.c_str()) != 0 && errno != ENOENT) {
      failures.add_errno(errno, fmt::format("failed to delete {}", path.string()));
    }
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    failures.add_errno(errno, fmt::format("failed to delete {}", path.string()));
  }
  if (failures.first) return std::unexpected(std::move(*failures.first));
  return {};
}

}  // namespace support::fs
