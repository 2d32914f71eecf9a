#include <velmoth_litedb/file_io/atomic_file.hpp>

#include <unistd.h>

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

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, FileError> read_whole_file(
    const std::filesystem::path& path) {
  auto fd = support::fs::open_regular_file(path);
  if (!fd) {
    if (fd.error().kind == support::error::ErrorKind::NotFound) return std::optional<std::vector<std::uint8_t>>{};
    return std::unexpected(failure("open", path, fd.error()));
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code code(errno, std::generic_category());
      ::close(*fd);
      return std::unexpected(failure("read", path, {support::error::kind_of(code), code.message()}));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(*fd);
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

std::expected<void, FileError> write_atomically(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto r = support::fs::write_atomically(path, text); !r) return std::unexpected(failure("replace", path, r.error()));
  return {};
}

}  // namespace velmoth_litedb::file_io
