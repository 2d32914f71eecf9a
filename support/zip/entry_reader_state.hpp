#pragma once
// The state behind an `EntryReader`, for the archive (which opens entries)
// and the reader's own source alone.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include <support/zip/archive.hpp>
#include <support/zip/deflate64.hpp>

namespace support::zip {

struct EntryReader::State {
  RandomAccessSource source;
  std::string name;  // for messages
  CompressionMethod method = CompressionMethod::Stored;
  std::uint32_t expected_crc = 0;
  std::uint64_t expected_size = 0;
  std::uint64_t next = 0;  // next compressed byte to read from the source
  std::uint64_t end = 0;   // end of the compressed data
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool finished = false;
  std::optional<IoError> error;

  std::vector<std::byte> in;  // compressed input (Store: bytes read ahead)
  std::size_t in_pos = 0;
  std::size_t in_end = 0;
  z_stream z{};
  bool z_ready = false;
  std::unique_ptr<Deflate64Decoder> d64;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  std::unexpected<IoError> fail(IoError e);
  std::unexpected<IoError> fail_data(std::string_view what);

  /// Checks the whole data once it has ended.
  std::expected<void, IoError> finish();

  /// Room to offer a decoder: one byte beyond the stated size shows data that runs longer.
  std::size_t room_for(std::span<std::byte> out) const;

  std::expected<void, IoError> account(const std::byte* data, std::size_t n);

  std::expected<std::size_t, IoError> read_stored(std::span<std::byte> out);

  /// Tops up the input buffer from the source; false when the data has ended.
  std::expected<bool, IoError> fill_input();

  std::expected<std::size_t, IoError> read_deflated(std::span<std::byte> out);

  std::expected<std::size_t, IoError> read_deflate64(std::span<std::byte> out);

  std::expected<std::size_t, IoError> read(std::span<std::byte> out);
};

}  // namespace support::zip
