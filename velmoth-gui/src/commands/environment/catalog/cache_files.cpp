/*
 * Turns cache documents into Brotli files and back, and builds the paths of those files. A write
 * makes the folder, compresses in memory, hands the bytes to the store step and then removes the
 * uncompressed predecessor; it can run on the calling thread or as a pool task. A read goes from a
 * size-bounded file read through the decoder, and the VPMM summaries add a parse on top. Writes
 * return their error, while reads turn failures into an empty optional or an empty store, so their
 * callers can't tell a damaged cache from a missing one.
 */
#include <orvandel/commands/environment/catalog/cache_files.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>

#include <orvandel/commands/util/cache_priority.hpp>

namespace orvandel::commands::environment::catalog {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {
namespace cache_file_codec {

constexpr std::size_t kBufferSize = 16384;
// A forced refresh waits for its cache file: quality 9 writes a stream any
// decoder reads, about a third larger than quality 11's, in a tenth of its
// time or less.
constexpr int kQuality = 9;
// The widest window of standard Brotli, about 16 MB, so a decoder needs no large-window option.
constexpr int kWindowBits = 24;

struct EncoderDeleter {
  void operator()(BrotliEncoderState* s) const { BrotliEncoderDestroyInstance(s); }
};
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

IoError invalid_data() { return IoError(ErrorKind::InvalidData, "Invalid Data"); }

std::expected<fs::path, IoError> in_cache_folder(std::string_view name) {
  auto folder = util::cache_folder();
  if (!folder) return std::unexpected(std::move(folder).error());
  return *folder / name;
}

// The whole regular file, or nothing (missing, another kind of file, a read
// error, or more than `max_size` bytes).
std::optional<std::string> read_bounded(const fs::path& path, std::size_t max_size) {
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::nullopt;
  // Closes the descriptor on every return below, so nothing else here may close it.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  struct stat st {};
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (::fstat(*fd, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_size) {
    return std::nullopt;
  }
  std::string out;
  // The size may change while the file is read: read to its end, bounded.
  out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_size) + 1);
  // The extra byte in the buffer leaves room for the read that finds the end: a 100-byte file gets
  // 101 bytes, one read can fill 100, and the next returns 0 without growing the buffer.
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // A full buffer of `max_size` + 1 bytes proves the file too long. Until then the buffer
      // doubles up to that size, so memory stays bounded even if the file keeps growing.
      if (out.size() > max_size) return std::nullopt;
      out.resize(std::min(out.size() * 2, max_size + 1));
    }
    const ssize_t n = ::read(*fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_size) return std::nullopt;
  out.resize(got);
  return out;
}

}  // namespace cache_file_codec
}  // namespace

std::expected<fs::path, IoError> catalog_cache_path() {
  return cache_file_codec::in_cache_folder(fmt::format("vpm-catalog-cache-v{}.json.br", catalog_cache_format));
}

std::expected<fs::path, IoError> vpmm_summaries_cache_path() {
  return cache_file_codec::in_cache_folder(vpmm_summaries_cache_name);
}

std::expected<std::string, IoError> compress_cache_bytes(std::string_view bytes) {
  using namespace cache_file_codec;
  std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
  if (!encoder || !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, kQuality) ||
      !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, kWindowBits)) {
    return std::unexpected(invalid_data());
  }
  std::string out;
  std::array<std::uint8_t, kBufferSize> buffer{};
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t available_in = bytes.size();
  // All input is offered with the finish operation from the first call, and the encoder advances
  // `next_in` and `available_in` itself; the loop only drains output. Empty input still gives a
  // valid stream, since the encoder isn't finished until it has written the end.
  while (!BrotliEncoderIsFinished(encoder.get())) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &available_in, &next_in, &available_out,
                                     &next_out, nullptr)) {
      return std::unexpected(invalid_data());
    }
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  return out;
}

std::optional<std::string> decode_cache_bytes(std::string_view stream, std::size_t max_size) {
  using namespace cache_file_codec;
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // One byte beyond the limit tells a stream that goes past it.
  const std::size_t cap = max_size + 1;
  std::string out;
  // Starts at four times the stream but at least 16384 bytes, and never above `cap`: a 10000-byte
  // stream gets 40000 bytes, then 80000 if that is too little.
  out.resize(std::min(cap, std::max<std::size_t>(kBufferSize, stream.size() * 4)));
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t available_in = stream.size();
  std::size_t produced = 0;
  for (;;) {
    // Computed anew each turn, because the resize at the end of the loop may move the string's
    // storage.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    std::size_t available_out = out.size() - produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Success means the stream ended, not the input, so bytes left over reject the file.
      // `produced` can reach `max_size` + 1 here, thanks to the extra byte.
      if (available_in != 0 || produced > max_size) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // damaged or cut short
    if (out.size() >= cap) return std::nullopt;
    out.resize(std::min(cap, out.size() * 2));
  }
}

std::expected<void, IoError> store_cache_file(const fs::path& path, std::string_view compressed) {
  return support::fs::write_atomically(path, compressed, {.create_parent = true});
}

std::expected<void, IoError> write_brotli_cache_file(const fs::path& path, std::string_view bytes,
                                                     const CacheFileStore& store) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("creating {}", path.parent_path().string())));
  }
  auto compressed = compress_cache_bytes(bytes);
  if (!compressed) return std::unexpected(std::move(compressed).error());
  // A failed store returns before the removal below, so the older uncompressed file survives it.
  if (auto stored = store(path, *compressed); !stored) return stored;
  // What older versions kept uncompressed under the name without ".br".
  if (path.has_extension()) {
    // The extension test protects the file just stored: for "a.json.br" the removed name is
    // "a.json", but for a name without an extension it would be `path` itself.
    std::error_code ignored;
    fs::remove(fs::path(path).replace_extension(), ignored);
  }
  return {};
}

std::optional<std::string> read_brotli_cache_file(const fs::path& path, std::size_t max_size) {
  // One limit is applied twice, to the compressed file and then to its decoded content.
  auto stream = cache_file_codec::read_bounded(path, max_size);
  if (!stream) return std::nullopt;
  return decode_cache_bytes(*stream, max_size);
}

support::tasks::JoinHandle<std::expected<void, IoError>> run_cache_write_task(support::tasks::Pool& blocking,
                                                                              fs::path path, std::string bytes) {
  // The path and bytes are moved into the task, because it may still run after this function has
  // returned.
  return blocking.spawn(
      [path = std::move(path), bytes = std::move(bytes)] { return write_brotli_cache_file(path, bytes); });
}

vpmm::SummaryStore read_vpmm_summaries_file(const fs::path& path) {
  auto bytes = read_brotli_cache_file(path);
  if (!bytes) return {};
  auto store = vpmm::read_summary_store(*bytes);
  if (!store) return {};
  return std::move(*store);
}

vpmm::SummaryStore load_vpmm_summaries(support::tasks::Pool& blocking) {
  auto loaded = blocking
                    .spawn([]() -> vpmm::SummaryStore {
                      auto path = vpmm_summaries_cache_path();
                      if (!path) return {};
                      return read_vpmm_summaries_file(*path);
                    })
                    .join();
  // Covers a task that failed as a whole; a missing or damaged file already came back as an empty
  // store.
  if (!loaded) return {};
  return std::move(*loaded);
}

}  // namespace orvandel::commands::environment::catalog
