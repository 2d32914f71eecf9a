#include <velmoth_litedb/file_io/atomic_file.hpp>

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace velmoth_litedb::file_io {

namespace {

FileError os_error(std::string_view what, const std::filesystem::path& path) {
  const int e = errno;
  return FileError{std::error_code(e, std::generic_category()),
                   fmt::format("{} {}: {}", what, path.string(), std::strerror(e))};
}

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, FileError> read_whole_file(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::vector<std::uint8_t>>{};
    return std::unexpected(os_error("cannot open", path));
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = os_error("cannot read", path);
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

std::expected<void, FileError> write_atomically(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
  std::random_device random;
  std::filesystem::path temp = path;
  temp += fmt::format(".{:08x}.tmp", random());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error("cannot create", temp));
  const auto fail = [&](std::string_view what) {
    auto err = os_error(what, temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(err);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    auto err = os_error("cannot close", temp);
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto err = os_error("cannot replace", path);
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }
  return {};
}

}  // namespace velmoth_litedb::file_io
