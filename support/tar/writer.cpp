#include <support/tar/writer.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include <support/tar/reader.hpp>

namespace support::tar {

using support::error::ErrorKind;

namespace {

constexpr std::size_t max_name = 100;
constexpr std::uint64_t max_octal_size = (std::uint64_t{1} << 33) - 1;  // 11 octal digits

using Block = std::array<std::byte, tar_block_size>;

void put_text(Block& block, std::size_t at, std::string_view text) {
  std::memcpy(block.data() + at, text.data(), text.size());
}

/// `value` as `len - 1` octal digits and a NUL.
void put_octal(Block& block, std::size_t at, std::size_t len, std::uint64_t value) {
  put_text(block, at, fmt::format("{:0{}o}", value, len - 1));
}

/// `value` as a GNU base-256 number filling the 12-byte size field.
void put_base256(Block& block, std::size_t at, std::uint64_t value) {
  block[at] = std::byte{0x80};
  for (std::size_t i = 0; i < 8; ++i) block[at + 11 - i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

}  // namespace

TarWriter::TarWriter(Sink out) : out_(std::move(out)) {}

std::expected<void, IoError> TarWriter::fail(IoError e) {
  failed_ = e;
  return std::unexpected(std::move(e));
}

std::expected<void, IoError> TarWriter::emit(std::span<const std::byte> bytes) {
  if (auto written = out_(bytes); !written) return fail(std::move(written.error()));
  return {};
}

std::expected<void, IoError> TarWriter::check_path(std::string_view path) {
  if (failed_) return std::unexpected(*failed_);
  if (finished_) return fail(IoError(ErrorKind::InvalidInput, "tar: entry added after the end of the archive"));
  const auto refuse = [&](std::string_view why) {
    return fail(IoError(ErrorKind::InvalidInput, fmt::format("tar: {} path \"{}\"", why, path)));
  };
  if (path.find('\0') != std::string_view::npos) return refuse("NUL byte in the");
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return refuse("empty, \".\" or \"..\" component in the");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

std::expected<void, IoError> TarWriter::write_header(std::string_view name, char type_flag, std::uint32_t mode,
                                                     std::uint64_t size) {
  if (name.size() > max_name) {
    return fail(IoError(ErrorKind::InvalidInput, fmt::format("tar: path longer than 100 bytes \"{}\"", name)));
  }
  Block block{};
  put_text(block, 0, name);
  put_octal(block, 100, 8, mode);
  put_octal(block, 108, 8, 0);  // owner
  put_octal(block, 116, 8, 0);  // group
  if (size <= max_octal_size) {
    put_octal(block, 124, 12, size);
  } else {
    put_base256(block, 124, size);
  }
  put_octal(block, 136, 12, tar_entry_time);
  block[156] = static_cast<std::byte>(type_flag);
  put_text(block, 257, std::string_view("ustar  \0", 8));  // old GNU magic and version
  // The checksum: the sum of all bytes with its own field as blanks, written
  // as six octal digits, a NUL and a blank.
  std::memset(block.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (std::byte b : block) sum += static_cast<unsigned char>(b);
  put_text(block, 148, fmt::format("{:06o}", sum));
  block[154] = std::byte{0};
  block[155] = std::byte{' '};
  return emit(block);
}

std::expected<void, IoError> TarWriter::ensure_parents(std::string_view path) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    const std::string_view parent = path.substr(0, slash);
    if (folders_.contains(std::string(parent))) continue;
    if (auto written = write_header(fmt::format("{}/", parent), '5', 0755, 0); !written) return written;
    folders_.emplace(parent);
  }
  return {};
}

std::expected<void, IoError> TarWriter::add_folder(std::string_view path) {
  if (auto checked = check_path(path); !checked) return checked;
  if (auto parents = ensure_parents(path); !parents) return parents;
  if (folders_.contains(std::string(path))) return {};
  if (auto written = write_header(fmt::format("{}/", path), '5', 0755, 0); !written) return written;
  folders_.emplace(path);
  return {};
}

std::expected<void, IoError> TarWriter::add_file(std::string_view path, std::span<const std::byte> data) {
  return add_file_from(path, data.size(), [&](const Sink& out) { return out(data); });
}

std::expected<void, IoError> TarWriter::add_file_from(std::string_view path, std::uint64_t size,
                                                      const CopyData& copy) {
  if (auto checked = check_path(path); !checked) return checked;
  if (auto parents = ensure_parents(path); !parents) return parents;
  if (auto written = write_header(path, '0', 0644, size); !written) return written;
  std::uint64_t handed = 0;
  const Sink counted = [&](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    handed += bytes.size();
    if (handed > size) return std::unexpected(IoError(ErrorKind::InvalidInput, "more data than stated"));
    return emit(bytes);
  };
  if (auto copied = copy(counted); !copied) return fail(std::move(copied.error()));
  if (handed != size) {
    return fail(IoError(ErrorKind::InvalidInput,
                        fmt::format("tar: the data of \"{}\" is {} bytes, not the {} stated", path, handed, size)));
  }
  static constexpr Block zeros{};
  const std::size_t padding = (tar_block_size - size % tar_block_size) % tar_block_size;
  return emit(std::span<const std::byte>(zeros.data(), padding));
}

std::expected<void, IoError> TarWriter::finish() {
  if (failed_) return std::unexpected(*failed_);
  if (finished_) return {};
  static constexpr std::array<std::byte, 2 * tar_block_size> zeros{};
  if (auto written = emit(zeros); !written) return written;
  finished_ = true;
  return {};
}

}  // namespace support::tar
