#include <support/tar/stream.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace support::tar {

using support::error::ErrorKind;

namespace {

struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int fd) : fd(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<std::size_t, IoError> read_fd(int fd, std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno, "reading"));
  }
}

}  // namespace

ByteSource fd_source(int fd) {
  return [fd](std::span<std::byte> out) { return read_fd(fd, out); };
}

std::expected<ByteSource, IoError> open_file_source(const std::filesystem::path& path) {
  // Opened without waiting (a FIFO would wait for a writer), and refused
  // unless it is a regular file: a FIFO or a device would never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, "opening " + path.string()));
  auto owned = std::make_shared<OwnedFd>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno, "opening " + path.string()));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError(S_ISDIR(st.st_mode) ? ErrorKind::IsADirectory : ErrorKind::InvalidInput,
                                   "opening " + path.string() + ": not a regular file"));
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return std::unexpected(IoError::from_errno(errno, "opening " + path.string()));
  }
  return ByteSource([owned](std::span<std::byte> out) { return read_fd(owned->fd, out); });
}

ByteSource memory_source(std::span<const std::byte> bytes) {
  return [bytes, pos = std::size_t{0}](std::span<std::byte> out) mutable -> std::expected<std::size_t, IoError> {
    const std::size_t n = std::min(out.size(), bytes.size() - pos);
    if (n > 0) std::memcpy(out.data(), bytes.data() + pos, n);
    pos += n;
    return n;
  };
}

Sink fd_sink(int fd) {
  return [fd](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno, "writing"));
      }
      if (n == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "write zero"));
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  };
}

Sink vector_sink(std::vector<std::byte>& out) {
  return [&out](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  };
}

BufferedReader::BufferedReader(ByteSource source, std::size_t capacity)
    : source_(std::move(source)), buffer_(std::max<std::size_t>(capacity, 1)) {}

std::expected<std::span<const std::byte>, IoError> BufferedReader::fill() {
  if (begin_ == end_) {
    auto got = source_(buffer_);
    if (!got) return std::unexpected(std::move(got.error()));
    begin_ = 0;
    end_ = std::min(*got, buffer_.size());
  }
  return std::span<const std::byte>(buffer_.data() + begin_, end_ - begin_);
}

void BufferedReader::consume(std::size_t n) { begin_ = std::min(begin_ + n, end_); }

std::expected<std::size_t, IoError> BufferedReader::read(std::span<std::byte> out) {
  if (out.empty()) return 0;
  // A read at least as large as the buffer, with nothing buffered, goes
  // straight to the source.
  if (begin_ == end_ && out.size() >= buffer_.size()) return source_(out);
  auto buffered = fill();
  if (!buffered) return std::unexpected(std::move(buffered.error()));
  const std::size_t n = std::min(out.size(), buffered->size());
  if (n > 0) std::memcpy(out.data(), buffered->data(), n);
  consume(n);
  return n;
}

ByteSource BufferedReader::as_source() {
  return [this](std::span<std::byte> out) { return read(out); };
}

}  // namespace support::tar
