#pragma once
// Writing tar archives whose bytes depend on their entries alone: the old GNU
// header form (magic "ustar" and a blank, version a blank and a NUL), folders
// with mode 755 and files with mode 644, owner and group 0 with empty names,
// every entry stamped with `tar_entry_time`, and every folder written before
// anything inside it (a missing parent folder is written by the writer itself,
// once). The gzip writer beside it keeps the compressed form as fixed.
//
//   std::vector<std::byte> bytes;
//   GzipWriter gzip(vector_sink(bytes), 9);
//   TarWriter tar(gzip.as_sink());
//   tar.add_file("Assets/readme.txt", data);   // writes "Assets/" first
//   tar.finish();
//   gzip.finish();
//
// Paths are relative, "/"-separated and at most 100 bytes long (a folder's
// with its trailing slash): no long-name records are written, so every entry
// reads back by its own header. Empty, "." and ".." components and NUL bytes
// are refused. Failures are I/O errors: the sink's own, or kind InvalidInput
// for a path the writer refuses or a copy that hands over another number of
// bytes than stated; after the first failure every call returns it again.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include <support/error/error.hpp>
#include <support/tar/stream.hpp>

namespace support::tar {

/// The modification time of every written entry: 2020-01-01T00:00:00Z.
inline constexpr std::uint64_t tar_entry_time = 1'577'836'800;

class TarWriter {
 public:
  explicit TarWriter(Sink out);

  /// Writes the folder `path` (and its missing parents) unless it was written.
  [[nodiscard]] std::expected<void, IoError> add_folder(std::string_view path);
  /// Writes one file with `data` as its content.
  [[nodiscard]] std::expected<void, IoError> add_file(std::string_view path, std::span<const std::byte> data);

  /// Hands the content to the sink it is given, in one or more pieces.
  using CopyData = std::function<std::expected<void, IoError>(const Sink& out)>;
  /// Writes one file of `size` bytes whose content `copy` hands over (a file
  /// too large to hold in memory).
  [[nodiscard]] std::expected<void, IoError> add_file_from(std::string_view path, std::uint64_t size,
                                                           const CopyData& copy);

  /// Writes the end of the archive: two blocks of zero bytes.
  [[nodiscard]] std::expected<void, IoError> finish();

 private:
  std::expected<void, IoError> check_path(std::string_view path);
  std::expected<void, IoError> ensure_parents(std::string_view path);
  std::expected<void, IoError> write_header(std::string_view name, char type_flag, std::uint32_t mode,
                                            std::uint64_t size);
  std::expected<void, IoError> emit(std::span<const std::byte> bytes);
  std::expected<void, IoError> fail(IoError e);

  Sink out_;
  std::unordered_set<std::string> folders_;
  std::optional<IoError> failed_;
  bool finished_ = false;
};

}  // namespace support::tar
