/*
 * Builds random-access sources over files, descriptors and memory. Each factory pairs a length,
 * measured once when the source is made, with a closure that reads at a given offset. The closure
 * either shares ownership of its file or buffer or borrows it from the caller. Exact reads sit on
 * top: they check the range against the length, call the closure and turn a short read into an
 * error.
 */
#include <support/zip/source.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support::zip {

using support::error::ErrorKind;

namespace {

/// An owned descriptor, closed when the last source copy goes.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int fd) : fd(fd) {}
  // Not copyable, since two owners of one descriptor would close it twice.
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Repeats pread until the buffer is full or the file ends, since one call may return less than
// asked. A short count is therefore not an error here; read_exact_at makes it one, for instance
// when a file has shrunk since it was opened.
std::expected<std::size_t, IoError> pread_fully(int fd, std::uint64_t offset, std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, "reading the archive"));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Regular files report their size through fstat; for others, such as block devices, the end is
// found by seeking. That moves the descriptor's file position, which pread does not use.
std::expected<std::uint64_t, IoError> size_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno, "reading the archive's size"));
  if (!S_ISREG(st.st_mode)) {
    // Pipes and the like have no size to seek within.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::unexpected(IoError::from_errno(errno, "reading the archive's size"));
    return static_cast<std::uint64_t>(end);
  }
  return static_cast<std::uint64_t>(st.st_size);
}

// Holds a bare pointer, so whoever makes the closure must see that the memory outlives it. A
// 4-byte read at offset 8 of 10 bytes returns 2.
RandomAccessSource::ReadAt memory_reader(const std::byte* data, std::uint64_t size) {
  return [data, size](std::uint64_t offset, std::span<std::byte> out) -> std::expected<std::size_t, IoError> {
    if (offset >= size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
    if (n != 0) std::memcpy(out.data(), data + offset, n);
    return n;
  };
}

}  // namespace

std::expected<RandomAccessSource, IoError> RandomAccessSource::open_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the flag changes
  // nothing for the regular files that are read from here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("opening {}", path.string())));
  // Ownership starts before the checks, so the early returns below close the descriptor.
  auto owned = std::make_shared<OwnedFd>(fd);
  struct stat st {};
  // Asks the open descriptor rather than the path, so the answer holds even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno, "reading the archive's size"));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, fmt::format("opening {}", path.string()),
                                   IoError(ErrorKind::InvalidInput, "not a regular file")));
  }
  RandomAccessSource source;
  source.size = static_cast<std::uint64_t>(st.st_size);
  source.read_at = [owned](std::uint64_t offset, std::span<std::byte> out) {
    return pread_fully(owned->fd, offset, out);
  };
  return source;
}

std::expected<RandomAccessSource, IoError> RandomAccessSource::from_fd(int fd) {
  auto size = size_of(fd);
  if (!size) return std::unexpected(size.error());
  RandomAccessSource source;
  source.size = *size;
  // Only the descriptor's number is captured, so neither the source nor its copies close it.
  source.read_at = [fd](std::uint64_t offset, std::span<std::byte> out) { return pread_fully(fd, offset, out); };
  return source;
}

RandomAccessSource RandomAccessSource::from_memory(std::span<const std::byte> bytes) {
  RandomAccessSource source;
  source.size = bytes.size();
  source.read_at = memory_reader(bytes.data(), bytes.size());
  return source;
}

RandomAccessSource RandomAccessSource::from_bytes(std::vector<std::byte> bytes) {
  auto owned = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
  RandomAccessSource source;
  source.size = owned->size();
  // The owned pointer is captured just to keep the bytes alive; the reader points into that
  // vector, which is const and so never reallocates.
  source.read_at = [owned, read = memory_reader(owned->data(), owned->size())](
                       std::uint64_t offset, std::span<std::byte> out) { return read(offset, out); };
  return source;
}

std::expected<void, IoError> RandomAccessSource::read_exact_at(std::uint64_t offset,
                                                               std::span<std::byte> out) const {
  // Comparing with size - offset avoids a sum that could wrap. With a size of 100, 20 bytes at
  // offset 90 fail because only 10 remain. An empty read at offset 100 succeeds, but one at 101
  // does not.
  if (offset > size || out.size() > size - offset) {
    return std::unexpected(IoError(ErrorKind::UnexpectedEof, "unexpected end of file"));
  }
  if (out.empty()) return {};
  auto n = read_at(offset, out);
  if (!n) {
    return std::unexpected(IoError(n.error().kind, "an upstream reader returned an error", n.error()));
  }
  if (*n != out.size()) return std::unexpected(IoError(ErrorKind::UnexpectedEof, "unexpected end of file"));
  return {};
}

}  // namespace support::zip
