/*
 * Carries out file operations through POSIX calls and turns their failures into `IoError` values.
 * Functions that hand a path to the system here first refuse one with a NUL byte, then make the
 * call and read `errno` at once through `last_error`. `File` and `IoReadDir` each own one system
 * handle, which moves between objects and is released once. Atomic saves, tree removal, temporary
 * names and the opening of regular files are delegated to `support::fs`, with the results fitted
 * to this library's types.
 */
#include <velmoth_vpm/io/file_system.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/fs/atomic_write.hpp>
#include <support/fs/remove_tree.hpp>

namespace velmoth_vpm::io {

namespace {

using support::error::ErrorKind;
namespace fs = std::filesystem;
namespace ppath = platform::path;

// Must run right after the failed call, because another library or system call in between may
// overwrite `errno`.
IoError last_error() { return os_error(errno); }

/// The system would read a path only up to a NUL byte, so such a path would
/// name another entry than the one the caller meant.
std::optional<IoError> nul_in(const fs::path& path) {
  // A path object can hold a NUL that `c_str()` readers stop at: "a", NUL, "b" would reach the
  // entry "a".
  if (path.native().find('\0') == std::string::npos) return std::nullopt;
  return IoError(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
}

// Returns from the enclosing function, so it fits only functions that return an `IoResult`. The
// do-while makes it a single statement, usable under an unbraced `if`.
#define RETURN_IF_NUL(path)                                       \
  do {                                                            \
    if (auto nul = nul_in(path)) return std::unexpected(*nul);    \
  } while (false)

IoResult<File> open_with(const fs::path& path, int flags) {
  RETURN_IF_NUL(path);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started later by exec. The mode matters only
    // when the file is created and is reduced by the umask. A signal during the open leads to
    // another try, not an error.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

// An early return drops `file`, whose destructor closes it. On the full path the order matters:
// data is forced to disk while the descriptor is still open, and `close` is called explicitly
// because the destructor would discard its error.
IoResult<void> write_whole(const fs::path& path, std::string_view bytes, bool sync) {
  auto file = open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return std::unexpected(file.error());
  if (auto r = file->write_all(bytes); !r) return r;
  if (auto r = file->flush(); !r) return r;
  if (sync) {
    if (auto r = file->sync_all(); !r) return r;
  }
  return file->close();
}

bool is_dir_at(const fs::path& path) {
  struct stat st {};
  // `stat` follows links, so `make_dir` accepts a link to a folder as an existing folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// Makes one folder; an existing folder counts as made.
int make_dir(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  // Saved first, since the `stat` inside `is_dir_at` may change `errno`. If the name is taken by
  // something other than a folder, EEXIST is what the caller gets.
  const int err = errno;
  if (err == EEXIST && is_dir_at(path)) return 0;
  return err;
}

}  // namespace

IoError os_error(int err) {
  const std::error_code code(err, std::generic_category());
  return IoError(support::error::kind_of(code), code.message());
}

// --- File ---------------------------------------------------------------

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// An error of this close is lost; callers that need to know about it call `close()` before the
// object goes.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// Retries only when a signal interrupted the call. A count below the buffer's size is a normal
// result and not proof of the end; only 0 for a non-empty buffer is.
IoResult<std::size_t> File::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

IoResult<std::size_t> File::write(std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

IoResult<void> File::write_all(std::string_view bytes) {
  // The system may take part of the data: of 10 bytes it may accept 4, and the next round then
  // offers the remaining 6. Empty input succeeds without a call.
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) return std::unexpected(n.error());
    // A zero count would leave `bytes` unchanged and the loop would never end.
    if (*n == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "failed to write whole buffer"));
    bytes.remove_prefix(*n);
  }
  return {};
}

IoResult<std::uint64_t> File::seek(SeekFrom from, std::int64_t offset) {
  const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::End ? SEEK_END : SEEK_CUR;
  // The result counts from the start whatever the base: in a 10-byte file, `End` with offset -4
  // gives 6.
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(pos);
}

IoResult<void> File::flush() { return {}; }

IoResult<void> File::sync_all() {
  if (::fsync(fd_) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<void> File::close() {
  if (fd_ < 0) return {};
  // The member is cleared before the system call so that the destructor cannot close the same
  // number again, which by then may belong to another file. A second `close()` finds -1 and
  // succeeds.
  const int fd = std::exchange(fd_, -1);
  // the descriptor is released even when close reports an error, so it is not retried
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

// --- listings -----------------------------------------------------------

IoReadDir& IoReadDir::operator=(IoReadDir&& other) noexcept {
  // As for `File`, a self-move must not close the stream it goes on holding.
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

IoReadDir::~IoReadDir() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

IoResult<std::optional<IoDirEntry>> IoReadDir::next() {
  if (dir_ == nullptr) return std::optional<IoDirEntry>{};
  DIR* dir = static_cast<DIR*>(dir_);
  for (;;) {
    // `readdir` returns null both at the end and on failure, and leaves `errno` alone at the end,
    // so only a zero set beforehand tells the two apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      return std::optional<IoDirEntry>{};
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    IoResult<IoFileType> type;
    // The kind usually comes with the entry at no extra cost. When the file system does not supply
    // it, the entry is looked up relative to the open folder without following links. A failed
    // lookup is stored in that entry's type, so the listing itself can go on.
    switch (e->d_type) {
      case DT_DIR: type = IoFileType{false, true}; break;
      case DT_LNK: type = IoFileType{false, false}; break;
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          type = std::unexpected(last_error());
        } else if (S_ISLNK(st.st_mode)) {
          type = IoFileType{false, false};
        } else {
          type = IoFileType{!S_ISDIR(st.st_mode), S_ISDIR(st.st_mode)};
        }
        break;
      }
      default: type = IoFileType{true, false}; break;
    }
    // The name is copied because `d_name` lies in storage that a later `readdir` may overwrite.
    return std::optional<IoDirEntry>(IoDirEntry(fs::path(std::string(name)), std::move(type)));
  }
}

// --- operations ---------------------------------------------------------

IoResult<void> create_dir_all(const fs::path& path) {
  RETURN_IF_NUL(path);
  if (path.empty()) return {};
  // Tries the deepest folder first and climbs only on ENOENT. For "a/b/c" with only "a" present,
  // "c" fails, the recursive call makes "b", and the second try makes "c". A folder made by
  // someone else meanwhile counts as made.
  int err = make_dir(path);
  if (err == ENOENT) {
    const fs::path parent = path.parent_path();
    // Ends the recursion: a single relative name has an empty parent, and a root is its own
    // parent.
    if (parent.empty() || parent == path) return std::unexpected(os_error(err));
    if (auto r = create_dir_all(parent); !r) return r;
    err = make_dir(path);
  }
  if (err != 0) return std::unexpected(os_error(err));
  return {};
}

IoResult<void> write_unsynced(const fs::path& path, std::string_view bytes) {
  return write_whole(path, bytes, false);
}

IoResult<void> write(const fs::path& path, std::string_view bytes) {
  return write_whole(path, bytes, true);
}

IoResult<void> write_atomically(const fs::path& path, std::string_view bytes, SaveOptions options) {
  // Checked here so that a root gives the same "RootDir" error as in `create_temp_file`.
  if (!ppath::parent(path.native(), ppath::native_style)) {
    return std::unexpected(IoError(ErrorKind::IsADirectory, "RootDir"));
  }
  return support::fs::write_atomically(path, bytes,
                                       {.new_file_mode = 0666,
                                        .owner_only = options.owner_only,
                                        .create_parent = options.make_parent,
                                        .before_rename = options.before_rename});
}

IoResult<void> remove_file(const fs::path& path) {
  RETURN_IF_NUL(path);
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<void> remove_dir(const fs::path& path) {
  RETURN_IF_NUL(path);
  if (::rmdir(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<void> remove_dir_all(const fs::path& path) {
  RETURN_IF_NUL(path);
  struct stat st {};
  // `lstat` looks at the entry itself, so a link to a folder is unlinked here and never reaches
  // the tree removal.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (S_ISLNK(st.st_mode)) return remove_file(path);
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
  return support::fs::remove_tree(path);
}

IoResult<void> rename(const fs::path& from, const fs::path& to) {
  RETURN_IF_NUL(from);
  RETURN_IF_NUL(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  RETURN_IF_NUL(from);
  RETURN_IF_NUL(to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two codes lead to the fallback, as they can mean that the flag or the call is
  // unsupported. Others, such as EEXIST, are final answers. Hard links are generally refused for
  // folders, so there the fallback reports an error.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  // The file system has no no-replace rename; a hard link is never made
  // over an existing name either.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  // Both names now lead to the same file. If the old one cannot be removed, the new one is taken
  // back, and the first error is kept aside because the second `unlink` may overwrite `errno`.
  if (::unlink(from.c_str()) != 0) {
    const IoError failed = last_error();
    (void)::unlink(to.c_str());
    return std::unexpected(failed);
  }
  return {};
}

IoResult<IoFileType> metadata(const fs::path& path) {
  RETURN_IF_NUL(path);
  struct stat st {};
  // Links are followed, unlike in a listing, so a link to a folder is a folder here but has
  // neither flag from `IoReadDir::next`.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  const bool dir = S_ISDIR(st.st_mode);
  return IoFileType{!dir, dir};
}

IoResult<IoReadDir> read_dir(const fs::path& path) {
  RETURN_IF_NUL(path);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::unexpected(last_error());
  return IoReadDir(dir);
}

IoResult<File> create_new(const fs::path& path) {
  // O_EXCL makes the existence check and the creation one step, so of two callers creating the
  // same name only one succeeds.
  return open_with(path, O_RDWR | O_CREAT | O_EXCL);
}

IoResult<File> create(const fs::path& path) { return open_with(path, O_RDWR | O_CREAT | O_TRUNC); }

IoResult<File> open(const fs::path& path) {
  // Never waits on a FIFO or a device planted where a file is read.
  RETURN_IF_NUL(path);
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return File(*fd);
}

IoResult<std::string> read_bounded(const fs::path& path, std::size_t limit) {
  auto file = open(path);
  if (!file) return std::unexpected(std::move(file).error());
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(std::move(n).error());
    if (*n == 0) return bytes;
    // Tested before appending, so the result never grows past `limit`; exactly `limit` bytes pass.
    // With a limit of 100000, a first chunk of 65536 is kept, and a second of 40000 would make
    // 105536 and is refused.
    if (bytes.size() + *n > limit) {
      return std::unexpected(
          IoError(ErrorKind::InvalidData, fmt::format("{} is larger than {} bytes", path.string(), limit)));
    }
    bytes.append(buffer.data(), *n);
  }
}

IoResult<TempFile> create_temp_file(const fs::path& target) {
  RETURN_IF_NUL(target);
  const std::string& text = target.native();
  const auto parent = ppath::parent(text, ppath::native_style);
  if (!parent) return std::unexpected(IoError(ErrorKind::IsADirectory, "RootDir"));
  const auto name = ppath::file_name(text, ppath::native_style);
  if (!name) return std::unexpected(IoError(ErrorKind::InvalidInput, "path has no file name"));
  auto temp = support::fs::create_temp_file(fs::path(std::string(*parent)), *name, 0666);
  if (!temp) return std::unexpected(temp.error());
  // The `File` takes over the raw descriptor and closes it when dropped, but the file on disk
  // stays: removing or renaming `path` is up to the caller.
  return TempFile{File(temp->fd), std::move(temp->path)};
}

#undef RETURN_IF_NUL

}  // namespace velmoth_vpm::io
