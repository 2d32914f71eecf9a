/*
 * Copies a folder tree through a replaceable per-file copy function, and steps through the
 * sub-folders of an open listing. copy_source_folder passes its destination to copy_tree twice: as
 * the folder to fill and as the mark the recursion must not enter. copy_tree then calls itself for
 * folders and copy_file for regular files. Errors travel up unchanged as IoError values.
 */
#include <orvandel/utils/folder_copy.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <support/log/log.hpp>

#include <orvandel/utils/paths.hpp>

namespace orvandel::utils {

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

IoError io_error(const std::error_code& ec) { return IoError::from_code(ec, ec.message()); }

IoError errno_error(int err) { return io_error(std::error_code(err, std::generic_category())); }

// Owns one descriptor, so that the early returns in copy_one_file leave none open. A negative
// value, as a failed open gives, is held but not closed by the destructor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  /// Closes now; the close's own error, which a full disk may give.
  int close() {
    const int fd = fd_;
    // Forgotten before the call, so that the destructor does not close the same number a second
    // time.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

// By read and write, so that a full disk says so: the system's copy reports
// a short transfer as an input/output error.
std::expected<void, IoError> copy_one_file(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(errno_error(errno));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(errno_error(errno));
  // The permission bits, less the umask, apply only to a newly created file; an existing target is
  // emptied and keeps its mode.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
  if (out.get() < 0) return std::unexpected(errno_error(errno));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    if (got == 0) break;
    // write may take less than it was given: of 65536 bytes with 40000 taken, the next round sends
    // 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_error(errno));
      }
      done += put;
    }
  }
  if (const int err = out.close(); err != 0) return std::unexpected(errno_error(err));
  return {};
}

namespace {

// `top` is the whole copy's destination: when it lies inside the source it is
// passed over, so that a copy never descends into its own output.
std::expected<void, IoError> copy_tree(const fs::path& source, const fs::path& destination, const fs::path& top,
                                       const CopyFileFn& copy_file) {
  std::error_code ec;
  // Made before the entries are visited, so that `top` exists when equivalent compares them with
  // it.
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(io_error(ec));
  fs::directory_iterator listing(source, ec);
  if (ec) return std::unexpected(io_error(ec));
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) return std::unexpected(io_error(ec));
    const fs::directory_entry& entry = *listing;
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return std::unexpected(io_error(ec));
    const fs::path target = destination / entry.path().filename();
    if (fs::is_symlink(status)) {
      support::log::warn(utils_target, "skipping symbolic link {}", entry.path().string());
    } else if (fs::is_directory(status)) {
      std::error_code same_ec;
      if (fs::equivalent(entry.path(), top, same_ec)) continue;
      if (auto copied = copy_tree(entry.path(), target, top, copy_file); !copied) return copied;
    } else if (fs::is_regular_file(status)) {
      if (auto copied = copy_file(entry.path(), target); !copied) return copied;
    } else {
      support::log::warn(utils_target, "skipping {}: not a regular file", entry.path().string());
    }
  }
  // A failed increment turns the iterator into the end one, so the loop stops and its error is
  // seen here.
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

}  // namespace

std::expected<void, IoError> copy_source_folder(const fs::path& source, const fs::path& destination,
                                                const CopyFileFn& copy_file) {
  return copy_tree(source, destination, destination, copy_file);
}

std::optional<fs::path> next_real_subdirectory(fs::directory_iterator& listing) {
  std::error_code ec;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path path = listing->path();
    const fs::file_status status = fs::status(path, ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      fs::path found = path;
      // Steps past the folder before returning, so that the next call goes on after it. An error
      // here ends the listing, and the next call returns none.
      listing.increment(ec);
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace orvandel::utils
