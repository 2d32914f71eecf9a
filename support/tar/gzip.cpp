/*
 * Inflates and deflates gzip streams through zlib. Reading is pulled: each `read` offers `inflate`
 * what the buffered input holds and consumes only the bytes zlib used. Writing is pushed: `write`
 * and `finish` set the input of the `z_stream`, and `pump` drains the compressed bytes to the
 * sink. On both sides the first failure is kept and returned by later calls. A written member is
 * complete only after `finish`; destroying the writer just frees zlib's memory.
 */
#include <support/tar/gzip.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace support::tar {

using support::error::ErrorKind;

namespace {

// zlib counts in 32-bit units; larger spans go in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

IoError zlib_error(const z_stream& z, int ret) {
  const char* text = z.msg != nullptr ? z.msg : (ret == Z_MEM_ERROR ? "out of memory" : "corrupt stream");
  return IoError(ErrorKind::InvalidData, std::string("gzip: ") + text);
}

}  // namespace

// ---- reading ----

struct GzipReader::State {
  BufferedReader* input = nullptr;
  GzipMembers members = GzipMembers::First;
  // zlib's internal state points back to this struct, so its address must not change once
  // initialised. Moving a `GzipReader` moves only the pointer to `State`, which keeps that true.
  z_stream z{};
  bool ready = false;
  bool done = false;
  /// A member ended and another may follow.
  bool between = false;
  std::optional<IoError> failed;

  ~State() {
    if (ready) inflateEnd(&z);
  }

  std::expected<std::size_t, IoError> fail(IoError e) {
    failed = e;
    return std::unexpected(std::move(e));
  }

  // After a member: zero bytes are passed over; the end of the input ends
  // the stream, anything else starts the next member (and must be one).
  std::expected<void, IoError> start_next_member() {
    for (;;) {
      auto in = input->fill();
      if (!in) return std::unexpected(std::move(in.error()));
      if (in->empty()) {
        done = true;
        return {};
      }
      const auto zero = std::find_if(in->begin(), in->end(), [](std::byte b) { return b != std::byte{0}; });
      const auto zeros = static_cast<std::size_t>(zero - in->begin());
      input->consume(zeros);
      if (zeros == in->size()) continue;
      // Keeps the gzip mode and window size set by `inflateInit2`; only the state of the finished
      // member is cleared.
      if (inflateReset(&z) != Z_OK) return std::unexpected(IoError(ErrorKind::Other, "gzip: inflateReset failed"));
      between = false;
      return {};
    }
  }

  std::expected<std::size_t, IoError> read(std::span<std::byte> out) {
    if (failed) return std::unexpected(*failed);
    // An empty `out` also gives 0, so a caller that reads until 0 must always offer room or it
    // takes this for the end.
    if (done || out.empty()) return 0;
    if (!ready) {
      // 15 window bits plus 16: a gzip header and trailer, nothing else.
      if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail(IoError(ErrorKind::Other, "gzip: inflateInit2 failed"));
      ready = true;
    }
    out = out.first(std::min(out.size(), max_piece));
    for (;;) {
      if (between) {
        auto next = start_next_member();
        if (!next) return fail(std::move(next.error()));
        if (done) return 0;
      }
      auto in = input->fill();
      if (!in) return fail(std::move(in.error()));
      // A member is under way here, so the end of the input means it was cut short. This includes
      // an input that is empty from the start; only after a complete member is the end accepted,
      // in `start_next_member`.
      if (in->empty()) return fail(IoError(ErrorKind::UnexpectedEof, "gzip: unexpected end of stream"));
      const std::size_t offered = std::min(in->size(), max_piece);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in->data()));
      z.avail_in = static_cast<uInt>(offered);
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int ret = inflate(&z, Z_NO_FLUSH);
      // `avail_in` is what zlib left untouched. If 1000 bytes were offered and the trailer ended
      // 40 bytes before the end, 960 are consumed and the 40 stay in `input` for the next member
      // or for whoever reads on after this one.
      input->consume(offered - z.avail_in);
      const std::size_t produced = out.size() - z.avail_out;
      if (ret == Z_STREAM_END) {
        if (members == GzipMembers::First) {
          done = true;
          return produced;
        }
        between = true;
        // Returning 0 would tell the caller that the stream is over, so a member that ends without
        // new output goes straight on to the next one.
        if (produced > 0) return produced;
        continue;
      }
      // `Z_BUF_ERROR` only says that no progress was possible with the current buffers; the loop
      // fetches more input and tries again.
      if (ret != Z_OK && ret != Z_BUF_ERROR) return fail(zlib_error(z, ret));
      if (produced > 0) return produced;
    }
  }
};

GzipReader::GzipReader(BufferedReader& input, GzipMembers members) : state_(std::make_unique<State>()) {
  state_->input = &input;
  state_->members = members;
}
GzipReader::GzipReader(GzipReader&&) noexcept = default;
GzipReader& GzipReader::operator=(GzipReader&&) noexcept = default;
GzipReader::~GzipReader() = default;

std::expected<std::size_t, IoError> GzipReader::read(std::span<std::byte> out) { return state_->read(out); }

std::expected<void, IoError> GzipReader::finish() {
  std::array<std::byte, 4096> scratch{};
  for (;;) {
    auto got = read(scratch);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return {};
  }
}

// Captures the `GzipReader` itself and not its `State`, so the reader must not be moved while the
// source is in use.
ByteSource GzipReader::as_source() {
  return [this](std::span<std::byte> out) { return read(out); };
}

std::expected<std::vector<std::byte>, IoError> gunzip_bytes(std::span<const std::byte> compressed) {
  BufferedReader input(memory_source(compressed), 64 * 1024);
  // Stops after the first member, the default of `GzipReader`; bytes behind it are neither
  // inflated nor checked.
  GzipReader reader(input);
  std::vector<std::byte> out;
  std::array<std::byte, 64 * 1024> chunk{};
  for (;;) {
    auto got = reader.read(chunk);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// ---- writing ----

struct GzipWriter::State {
  Sink out;
  z_stream z{};
  bool ready = false;
  bool finished = false;
  std::optional<IoError> failed;
  std::array<std::byte, 64 * 1024> chunk{};

  ~State() {
    if (ready) deflateEnd(&z);
  }

  std::expected<void, IoError> fail(IoError e) {
    failed = e;
    return std::unexpected(std::move(e));
  }

  // Runs deflate over what `z` holds with `flush`, handing every full chunk
  // (and the rest, at the end) to the sink.
  std::expected<void, IoError> pump(int flush) {
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      const int ret = deflate(&z, flush);
      // The one code treated as failure. `Z_BUF_ERROR` can come back when the previous round
      // filled the chunk exactly and nothing is left to do; the exit test below then ends the
      // loop.
      if (ret == Z_STREAM_ERROR) return fail(IoError(ErrorKind::Other, "gzip: deflate failed"));
      const std::size_t produced = chunk.size() - z.avail_out;
      if (produced > 0) {
        if (auto written = out(std::span<const std::byte>(chunk.data(), produced)); !written) {
          return fail(std::move(written.error()));
        }
      }
      // When finishing, only `Z_STREAM_END` shows that the trailer is out. Otherwise the input
      // must be used up and the chunk not full: a full chunk of 65536 bytes may mean that zlib
      // still holds output, so another round is needed. zlib may keep data back for later calls,
      // so a `write` can return without the sink having received anything.
      if (flush == Z_FINISH ? ret == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
    }
  }
};

GzipWriter::GzipWriter(Sink out, int level) : state_(std::make_unique<State>()) {
  state_->out = std::move(out);
  level = std::clamp(level, 0, 9);
  if (deflateInit2(&state_->z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
    state_->ready = true;
  } else {
    // A constructor cannot return the error, so it is kept for the first `write` or `finish` to
    // report.
    state_->failed = IoError(ErrorKind::Other, "gzip: deflateInit2 failed");
  }
}
GzipWriter::GzipWriter(GzipWriter&&) noexcept = default;
GzipWriter& GzipWriter::operator=(GzipWriter&&) noexcept = default;
GzipWriter::~GzipWriter() = default;

std::expected<void, IoError> GzipWriter::write(std::span<const std::byte> data) {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  // Applies to empty data too, and is recorded: a later `finish` then returns this error instead
  // of success.
  if (s.finished) return s.fail(IoError(ErrorKind::InvalidInput, "gzip: write after finish"));
  while (!data.empty()) {
    const std::size_t piece = std::min(data.size(), max_piece);
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    s.z.avail_in = static_cast<uInt>(piece);
    if (auto pumped = s.pump(Z_NO_FLUSH); !pumped) return pumped;
    data = data.subspan(piece);
  }
  return {};
}

std::expected<void, IoError> GzipWriter::finish() {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  if (s.finished) return {};
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  if (auto pumped = s.pump(Z_FINISH); !pumped) return pumped;
  s.finished = true;
  return {};
}

Sink GzipWriter::as_sink() {
  return [this](std::span<const std::byte> bytes) { return write(bytes); };
}

std::vector<std::byte> gzip_bytes(std::span<const std::byte> data, int level) {
  std::vector<std::byte> out;
  GzipWriter writer(vector_sink(out), level);
  // Writing into memory fails only when zlib cannot start, which leaves the
  // result empty.
  if (!writer.write(data) || !writer.finish()) out.clear();
  return out;
}

}  // namespace support::tar
