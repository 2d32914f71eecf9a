/*
 * Walks a tar archive front to back over a source that cannot seek. `next` passes over what is
 * left of the current entry, reads one header block, checks it and sets `remaining_` and
 * `padding_`; `read` then hands out that entry's data and counts `remaining_` down. Both advance
 * `offset_`, which places header errors in the archive. The first failure is kept in `failed_` and
 * returned by every later `next` or `read`, since the position in the archive is no longer known.
 */
#include <support/tar/reader.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace support::tar {

using support::error::ErrorKind;

namespace {

// Field offsets and lengths of a tar header block.
constexpr std::size_t name_at = 0, name_len = 100;
constexpr std::size_t size_at = 124, size_len = 12;
constexpr std::size_t checksum_at = 148, checksum_len = 8;
constexpr std::size_t type_at = 156;
constexpr std::size_t magic_at = 257;
constexpr std::size_t prefix_at = 345, prefix_len = 155;

// A text that fills its field has no terminating NUL, so the search stops at `len`: a name of
// exactly 100 bytes is taken whole.
std::string_view text_field(std::span<const std::byte> block, std::size_t at, std::size_t len) {
  const char* p = reinterpret_cast<const char*>(block.data()) + at;
  return {p, static_cast<std::size_t>(std::find(p, p + len, '\0') - p)};
}

bool all_zero(std::span<const std::byte> block) {
  return std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; });
}

/// Whether the stored checksum matches the block: the sum of its bytes with
/// the checksum field counted as spaces, unsigned or (as old writers made it)
/// signed.
bool checksum_matches(std::span<const std::byte> block) {
  const auto stored = parse_tar_number(block.subspan(checksum_at, checksum_len));
  if (!stored) return false;
  std::int64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < tar_block_size; ++i) {
    const bool in_field = i >= checksum_at && i < checksum_at + checksum_len;
    const auto b = in_field ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(block[i]);
    unsigned_sum += b;
    // The sums differ only for bytes from 0x80 up: 0xE9 adds 233 to one and -23 to the other.
    signed_sum += static_cast<signed char>(b);
  }
  return static_cast<std::int64_t>(*stored) == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

std::string entry_path(std::span<const std::byte> block) {
  const std::string_view name = text_field(block, name_at, name_len);
  // The literal is in two parts because "\000" would be read as a single octal escape. GNU headers
  // have spaces after "ustar" and do not match, so their bytes at `prefix_at`, which serve other
  // purposes, are not taken for a path.
  const bool ustar = std::memcmp(block.data() + magic_at, "ustar\0" "00", 8) == 0;
  if (ustar) {
    const std::string_view prefix = text_field(block, prefix_at, prefix_len);
    if (!prefix.empty()) return fmt::format("{}/{}", prefix, name);
  }
  return std::string(name);
}

}  // namespace

// Reads octal text or the base-256 form used for values too large for it; negative, overflowing or
// malformed numbers give nullopt. "00000001750" gives 1000, and the twelve bytes 80 00 00 00 00 00
// 00 02 00 00 00 00 give 2 * 2^32 = 8589934592. An empty or blank field counts as 0.
std::optional<std::uint64_t> parse_tar_number(std::span<const std::byte> field) {
  if (field.empty()) return 0;
  const auto first = static_cast<unsigned char>(field[0]);
  if ((first & 0x80) != 0) {
    // Base-256: big-endian, the top bit of the first byte marking the form
    // and the next one the sign.
    if ((first & 0x40) != 0) return std::nullopt;
    std::uint64_t value = first & 0x3F;
    for (std::size_t i = 1; i < field.size(); ++i) {
      if (value > (UINT64_MAX >> 8)) return std::nullopt;
      value = (value << 8) | static_cast<unsigned char>(field[i]);
    }
    return value;
  }
  std::size_t i = 0;
  while (i < field.size() && field[i] == std::byte{' '}) ++i;
  std::uint64_t value = 0;
  for (; i < field.size(); ++i) {
    const auto c = static_cast<char>(field[i]);
    if (c < '0' || c > '7') break;
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(c - '0');
  }
  // The digits end at the field's end, a NUL or a space; what comes after
  // that (writers leave all sorts there) is no part of the number.
  if (i < field.size() && field[i] != std::byte{0} && field[i] != std::byte{' '}) return std::nullopt;
  return value;
}

TarReader::TarReader(ByteSource source) : source_(std::move(source)) {}

IoError TarReader::fail(IoError e) {
  failed_ = e;
  return e;
}

// Loops because a source may give less than asked. Returns the bytes missing, not those read: 0 is
// a full read, anything else means the source ended. For a header, `next` uses this to tell an end
// between blocks (all 512 missing) from one inside a block.
std::expected<std::size_t, IoError> TarReader::read_full(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto got = source_(out.subspan(filled));
    if (!got) return std::unexpected(fail(std::move(got.error())));
    if (*got == 0) break;
    filled += *got;
  }
  offset_ += filled;
  return out.size() - filled;
}

std::expected<void, IoError> TarReader::skip(std::uint64_t count, const std::string& what) {
  if (count == 0) return {};
  if (scratch_.empty()) scratch_.resize(8192);
  while (count > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch_.size()));
    auto missing = read_full(std::span<std::byte>(scratch_.data(), piece));
    if (!missing) return std::unexpected(std::move(missing.error()));
    if (*missing > 0) {
      return std::unexpected(
          fail(IoError(ErrorKind::UnexpectedEof, fmt::format("tar archive ends inside the data of {}", what))));
    }
    count -= piece;
  }
  return {};
}

std::expected<std::optional<TarEntry>, IoError> TarReader::next() {
  if (failed_) return std::unexpected(*failed_);
  if (ended_) return std::nullopt;
  if (auto skipped = skip(remaining_ + padding_, current_path_); !skipped) return std::unexpected(skipped.error());
  remaining_ = 0;
  padding_ = 0;

  std::array<std::byte, tar_block_size> block{};
  const std::uint64_t header_offset = offset_;
  auto missing = read_full(block);
  if (!missing) return std::unexpected(missing.error());
  if (*missing == tar_block_size) {
    return std::unexpected(
        fail(IoError(ErrorKind::UnexpectedEof, "tar archive ends before its end-of-archive marker")));
  }
  if (*missing > 0) {
    return std::unexpected(fail(IoError(ErrorKind::UnexpectedEof,
                                        fmt::format("tar archive ends inside a header (at offset {})", header_offset))));
  }
  // Has to come before the checksum test: a zero block stores 0, but its sum is 256, from the
  // eight checksum bytes counted as spaces. One such block is enough to end the archive; what
  // follows it is not read.
  if (all_zero(block)) {
    ended_ = true;
    return std::nullopt;
  }
  if (!checksum_matches(block)) {
    return std::unexpected(fail(IoError(ErrorKind::InvalidData,
                                        fmt::format("tar header checksum mismatch (at offset {})", header_offset))));
  }
  const auto size = parse_tar_number(std::span<const std::byte>(block).subspan(size_at, size_len));
  if (!size) {
    return std::unexpected(fail(
        IoError(ErrorKind::InvalidData, fmt::format("invalid size in the tar header at offset {}", header_offset))));
  }
  TarEntry entry;
  entry.path = entry_path(block);
  // Passed on uninterpreted, so the long-name and extended-header records of GNU and pax archives
  // come out as entries of their own, and applying them is left to the caller.
  entry.type_flag = static_cast<char>(block[type_at]);
  entry.size = *size;
  entry.header_offset = header_offset;
  remaining_ = *size;
  // Data is filled up to whole blocks: a size of 1000 gives 512 - 488 = 24. The outer remainder
  // turns 512 into 0 for sizes that are already a multiple, such as 1024.
  padding_ = (tar_block_size - *size % tar_block_size) % tar_block_size;
  current_path_ = entry.path;
  return entry;
}

std::expected<std::size_t, IoError> TarReader::read(std::span<std::byte> out) {
  if (failed_) return std::unexpected(*failed_);
  if (remaining_ == 0 || out.empty()) return 0;
  // Capped at the entry's end, so a large buffer does not swallow the padding and the next header.
  // The source is asked once and may give less, so callers repeat until 0.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_));
  auto got = source_(out.first(want));
  if (!got) return std::unexpected(fail(std::move(got.error())));
  if (*got == 0) {
    return std::unexpected(
        fail(IoError(ErrorKind::UnexpectedEof, fmt::format("tar archive ends inside the data of {}", current_path_))));
  }
  offset_ += *got;
  remaining_ -= *got;
  return *got;
}

}  // namespace support::tar
