// Reading one entry's data: stored, Deflate or Deflate64, with its size and
// CRC-32 checked as it ends.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>

#include "entry_reader_state.hpp"

namespace support::zip {

using support::error::ErrorKind;

namespace {

// Extends a running CRC-32 over n bytes. The length zlib takes is a uInt, narrower than size_t on
// 64-bit systems, so long data goes in pieces of at most 1 GiB: 2.5 GiB takes three calls. Zero
// bytes leave the CRC as it was.
std::uint32_t crc_update(std::uint32_t crc, const std::byte* data, std::size_t n) {
  while (n > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), part));
    data += part;
    n -= part;
  }
  return crc;
}

}  // namespace

// inflateEnd may only run on a stream that was set up, which z_ready records; while it is false
// there is nothing of zlib's to free.
EntryReader::State::~State() {
  if (z_ready) inflateEnd(&z);
}

// Keeps a copy of the error before returning it, so that later calls of read repeat it instead of
// going on from a half-advanced state.
std::unexpected<IoError> EntryReader::State::fail(IoError e) {
  error = e;
  return std::unexpected(std::move(e));
}

std::unexpected<IoError> EntryReader::State::fail_data(std::string_view what) {
  return fail(IoError(ErrorKind::InvalidData, fmt::format("invalid compressed data in {}: {}", name, what)));
}

// The size is compared before the CRC, so truncated data is reported as a size mismatch. A failed
// check also leaves finished set, but read looks at error first, so it is not mistaken for a
// normal end later.
std::expected<void, IoError> EntryReader::State::finish() {
  finished = true;
  if (produced != expected_size) {
    return fail(IoError(ErrorKind::InvalidData, fmt::format("size mismatch in {}: expected {} bytes, found {}", name,
                                                            expected_size, produced)));
  }
  if (crc != expected_crc) {
    return fail(IoError(ErrorKind::InvalidData,
                        fmt::format("CRC-32 mismatch in {}: expected {:08x}, found {:08x}", name, expected_crc, crc)));
  }
  return {};
}

std::size_t EntryReader::State::room_for(std::span<std::byte> out) const {
  // With 10 bytes left and a 100-byte buffer, the decoder is offered 11. With exactly 100 left it
  // is offered 100, and an overrun shows on the next call, when nothing is left and one byte is
  // offered. The subtraction relies on account failing as soon as produced passes expected_size.
  const std::uint64_t left = expected_size - produced;
  return left >= out.size() ? std::min<std::size_t>(out.size(), 1u << 30) : static_cast<std::size_t>(left) + 1;
}

// Has to see each decoded piece once and in order, since the CRC depends on both. The size is
// checked first, so surplus bytes never enter the CRC.
std::expected<void, IoError> EntryReader::State::account(const std::byte* data, std::size_t n) {
  produced += n;
  if (produced > expected_size) {
    return fail(IoError(ErrorKind::InvalidData,
                        fmt::format("size mismatch in {}: more than the expected {} bytes", name, expected_size)));
  }
  crc = crc_update(crc, data, n);
  return {};
}

std::expected<std::size_t, IoError> EntryReader::State::read_stored(std::span<std::byte> out) {
  const std::uint64_t left = expected_size - produced;
  // An empty entry gets here on its first read; a longer one is finished below, by the read that
  // delivers its last byte.
  if (left == 0) {
    if (auto r = finish(); !r) return std::unexpected(r.error());
    return 0;
  }
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
  // Bytes read ahead into the input buffer go out first, and the rest is read straight into the
  // caller's buffer. If 100 bytes are wanted and 30 are buffered, 70 come from the source.
  std::size_t done = std::min(n, in_end - in_pos);
  std::memcpy(out.data(), in.data() + in_pos, done);
  in_pos += done;
  if (done < n) {
    if (auto r = source.read_exact_at(next, out.subspan(done, n - done)); !r) return fail(r.error());
    next += n - done;
    done = n;
  }
  if (auto r = account(out.data(), n); !r) return std::unexpected(r.error());
  // Checking together with the last bytes makes a damaged entry fail on this call, before the
  // caller takes them as good.
  if (produced == expected_size) {
    if (auto r = finish(); !r) return std::unexpected(r.error());
  }
  return n;
}

// Refills the buffer from its start, so it may only be called once the previous content has been
// used up.
std::expected<bool, IoError> EntryReader::State::fill_input() {
  if (next >= end) return false;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), end - next));
  if (auto r = source.read_exact_at(next, std::span(in).first(n)); !r) return fail(r.error());
  next += n;
  in_pos = 0;
  in_end = n;
  return true;
}

std::expected<std::size_t, IoError> EntryReader::State::read_deflated(std::span<std::byte> out) {
  for (;;) {
    // zlib reads directly from the input buffer, so refilling it earlier would overwrite unread
    // bytes. At the end of the data avail_in stays 0 and inflate still runs, because it may hold
    // output that did not fit last time.
    if (z.avail_in == 0) {
      auto more = fill_input();
      if (!more) return std::unexpected(more.error());
      if (*more) {
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in_end);
      }
    }
    const std::size_t room = room_for(out);
    const uInt avail_before = z.avail_in;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = room - z.avail_out;
    if (ret == Z_DATA_ERROR) return fail_data(z.msg != nullptr ? z.msg : "invalid data");
    if (ret == Z_MEM_ERROR) return fail(IoError(ErrorKind::Other, "out of memory while inflating"));
    // Z_BUF_ERROR only means that this call could not progress; the checks below decide whether
    // that is fatal. A stream asking for a preset dictionary fails here.
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return fail_data("inflate failed");
    if (auto r = account(out.data(), got); !r) return std::unexpected(r.error());
    if (ret == Z_STREAM_END) {
      if (auto r = finish(); !r) return std::unexpected(r.error());
      return got;
    }
    // A round may consume input without yielding a byte, for instance while reading a block
    // header. Returning 0 then would signal the end of the data, so the loop goes on.
    if (got > 0) return got;
    if (z.avail_in == 0 && next >= end) return fail_data("unexpected end of compressed data");
    if (z.avail_in != 0 && z.avail_in == avail_before) return fail_data("inflate made no progress");
  }
}

std::expected<std::size_t, IoError> EntryReader::State::read_deflate64(std::span<std::byte> out) {
  for (;;) {
    auto got = d64->read(out.first(room_for(out)));
    if (!got) return fail_data(got.error());
    if (auto r = account(out.data(), *got); !r) return std::unexpected(r.error());
    if (d64->done()) {
      if (auto r = finish(); !r) return std::unexpected(r.error());
      return *got;
    }
    if (*got > 0) return *got;
    if (!d64->needs_input()) return fail_data("the decoder made no progress");
    // Input is supplied in file order: first the bytes read ahead, then the source, read directly
    // into the decoder's own buffer to save a copy.
    if (in_pos < in_end) {
      auto space = d64->input_space();
      const std::size_t n = std::min(space.size(), in_end - in_pos);
      std::memcpy(space.data(), in.data() + in_pos, n);
      in_pos += n;
      d64->commit_input(n);
    } else if (next < end) {
      auto space = d64->input_space();
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), end - next));
      if (auto r = source.read_exact_at(next, space.first(n)); !r) return fail(r.error());
      next += n;
      d64->commit_input(n);
    } else {
      // Running out of input is no error yet, as the decoder may still hold enough bits to end the
      // stream. The next read settles it.
      d64->finish_input();
    }
  }
}

std::expected<std::size_t, IoError> EntryReader::State::read(std::span<std::byte> out) {
  if (error) return std::unexpected(*error);
  // 0 says that the data has ended; an empty buffer cannot say anything else.
  if (out.empty()) return std::unexpected(IoError(ErrorKind::InvalidInput, "reading into an empty buffer"));
  if (finished) return 0;
  switch (method) {
    case CompressionMethod::Stored: return read_stored(out);
    case CompressionMethod::Deflated: return read_deflated(out);
    case CompressionMethod::Deflate64: return read_deflate64(out);
  }
  return 0;
}

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete State to
// delete it.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::expected<std::size_t, IoError> EntryReader::read(std::span<std::byte> out) { return state_->read(out); }

// Counts decoded bytes, including any surplus that made account fail.
std::uint64_t EntryReader::position() const { return state_->produced; }

// The descriptor is borrowed: it must stay open while the sink is in use, and the sink does not
// close it.
Sink fd_sink(int fd) {
  return [fd](std::span<const std::byte> data) -> std::expected<void, IoError> {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno, "writing a file"));
      }
      if (n == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "write zero"));
      // write may accept only part of the data: if it takes 4,096 of 10,000 bytes, the loop goes
      // on with the remaining 5,904.
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
  };
}

}  // namespace support::zip
