/*
 * Reads, compares and replaces whole files, turning each system error into a FileError that names
 * the step and the path. The two readers open through the shared layer, loop over read_some until
 * it returns 0, and close the descriptor by hand on each way out, so a new early return needs its
 * own close. A missing file is an ordinary answer for both, not an error. Writing holds no
 * descriptor here and leaves the replacement to support::fs.
 */
#include <velmoth_litedb/file_io/atomic_file.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>

namespace velmoth_litedb::file_io {

namespace {

FileError failure(std::string_view step, const std::filesystem::path& path, const support::error::IoError& e) {
  return FileError{e.kind, fmt::format("cannot {} {}: {}", step, path.string(), e.to_string())};
}

/// One read of up to `size` bytes into `into`, again when a signal stops it: the bytes read, 0 at the end.
std::expected<std::size_t, FileError> read_some(int fd, std::uint8_t* into, std::size_t size,
                                                const std::filesystem::path& path) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // errno is taken before any other call, since building the message could overwrite it.
    const std::error_code code(errno, std::generic_category());
    return std::unexpected(failure("read", path, {support::error::kind_of(code), code.message()}));
  }
}

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, FileError> read_whole_file(const std::filesystem::path& path) {
  auto fd = support::fs::open_regular_file(path);
  if (!fd) {
    if (fd.error().kind == support::error::ErrorKind::NotFound) return std::optional<std::vector<std::uint8_t>>{};
    return std::unexpected(failure("open", path, fd.error()));
  }
  // Read straight into a buffer of the file's size (one more byte, so that
  // a file that grew meanwhile is seen); a larger file grows it as it comes.
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(*fd, &info) == 0 && info.st_size > 0) expected = static_cast<std::size_t>(info.st_size);
  // For a file of 100 bytes the buffer has 101: the first read normally fills 100, the second asks
  // for the spare byte, gets 0 and ends the loop without growing. When fstat fails or reports 0 it
  // starts at one byte.
  std::vector<std::uint8_t> bytes(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    // Grow before reading: a request for 0 bytes would return 0 and pass for the end of the file.
    if (filled == bytes.size()) bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size(), 65536));
    const auto n = read_some(*fd, bytes.data() + filled, bytes.size() - filled, path);
    if (!n) {
      ::close(*fd);
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    filled += *n;
  }
  ::close(*fd);
  bytes.resize(filled);
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

std::expected<bool, FileError> file_holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto fd = support::fs::open_regular_file(path);
  if (!fd) {
    if (fd.error().kind == support::error::ErrorKind::NotFound) return false;
    return std::unexpected(failure("open", path, fd.error()));
  }
  struct stat info {};
  // A different size settles the answer without reading; when fstat fails, the comparison below
  // decides alone.
  if (::fstat(*fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) != bytes.size()) {
    ::close(*fd);
    return false;
  }
  // One block more than the bytes hold shows a file that grew meanwhile.
  std::vector<std::uint8_t> block(65536);
  std::size_t compared = 0;
  for (;;) {
    const auto n = read_some(*fd, block.data(), block.size(), path);
    if (!n) {
      ::close(*fd);
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    const std::size_t got = *n;
    // The length test must come first: it keeps std::equal inside `bytes`. As `compared` never
    // passes bytes.size(), the subtraction cannot wrap.
    if (got > bytes.size() - compared ||
        !std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got), bytes.begin() + compared)) {
      ::close(*fd);
      return false;
    }
    compared += got;
  }
  ::close(*fd);
  // A file that shrank after fstat ends early, so a matching prefix is not enough.
  return compared == bytes.size();
}

std::expected<void, FileError> write_atomically(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto r = support::fs::write_atomically(path, text); !r)
    return std::unexpected(failure("replace", path, r.error()));
  return {};
}

}  // namespace velmoth_litedb::file_io
