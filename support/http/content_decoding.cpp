/*
 * Decodes a response body as it arrives, through a chain of decoders with one stage for each
 * content coding. The factory builds the chain from the header; each call to feed then pushes
 * bytes into the first stage, which passes every filled buffer on through feed_from to the next
 * stage, and the last one to the caller's sink. Output therefore travels depth first, and no
 * stage's output is queued. A failure or a refusal by the sink unwinds the same way, as a text
 * that is empty for a refusal. finish belongs after the last feed, since it judges the stages by
 * the began and ended flags they have set by then.
 */
#include <support/http/content_decoding.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>
#include <fmt/format.h>
#include <zlib.h>

namespace support::http {

/// One coding of the chain: what it has been given and whether its stream
/// has ended (bytes after the end are left alone).
struct ContentDecoder::Stage {
  using Out = std::function<bool(std::string_view)>;

  explicit Stage(std::string name) : name(std::move(name)) {}
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  virtual ~Stage() = default;

  /// A text when the data is damaged, an empty one when `out` stopped.
  [[nodiscard]] virtual std::optional<std::string> feed(std::string_view bytes, const Out& out) = 0;

  std::string name;
  bool began = false;
  bool ended = false;
};

namespace {
namespace content_decoding_detail {

// Each stage's buffer lives on the stack while the later stages run inside its callback, so two
// codings hold 32 KiB at once.
constexpr std::size_t decode_buffer_size = 16 * 1024;

std::string damaged(std::string_view name, std::string_view why) {
  return fmt::format("the {} stream of the body is damaged: {}", name, why);
}

/// gzip (members one after another) and deflate (with its zlib wrapper, or
/// raw as some servers send it).
class ZlibStage final : public ContentDecoder::Stage {
 public:
  explicit ZlibStage(bool gzip) : Stage(gzip ? "gzip" : "deflate"), gzip_(gzip) {}
  // A copy would share one zlib state and free it twice.
  ZlibStage(const ZlibStage&) = delete;
  ZlibStage& operator=(const ZlibStage&) = delete;
  ~ZlibStage() override {
    if (open_) inflateEnd(&z_);
  }

  // Also restarts a stream that is already open, so the old state is freed first. The zeroed
  // z_stream selects zlib's default allocators, and a failed start leaves open_ false, which keeps
  // the destructor away from it.
  [[nodiscard]] bool open(int window_bits) {
    if (open_) inflateEnd(&z_);
    z_ = z_stream{};
    open_ = inflateInit2(&z_, window_bits) == Z_OK;
    return open_;
  }

  std::optional<std::string> feed(std::string_view bytes, const Out& out) override {
    // An empty piece must not set began: finish would then take an empty body for a truncated one.
    if (ended || bytes.empty()) return std::nullopt;
    began = true;
    // The window bits choose the format: 16 + 15 = 31 expects a gzip wrapper, 15 a zlib wrapper,
    // and -15, used further down, a raw stream.
    if (!open_ && !open(gzip_ ? 16 + MAX_WBITS : MAX_WBITS)) return damaged(name, "could not start the decoder");
    // Read before inflate advances total_in: true means no earlier call consumed anything, so
    // bytes still begins with the stream's first byte and can be decoded again from there.
    const bool at_start = z_.total_in == 0;
    // A chunk of the library is far below 4 GiB; the loop keeps it so anyway.
    while (!bytes.empty()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size(), UINT_MAX);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z_.avail_in = static_cast<uInt>(piece);
      std::array<char, decode_buffer_size> buffer{};
      for (;;) {
        z_.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z_.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&z_, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - z_.avail_out;
        // Output goes out before the status is looked at, so what was decoded ahead of an error
        // still reaches the next stage.
        if (produced > 0 && !out(std::string_view(buffer.data(), produced))) return std::string();
        if (status == Z_STREAM_END) {
          // With a piece of 50 bytes and 20 left in avail_in, this member took 30; the other 20
          // stay in bytes for the check below.
          const std::size_t used = piece - z_.avail_in;
          bytes.remove_prefix(used);
          // Another gzip member may follow; anything else after the end is left alone.
          if (gzip_ && bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
              static_cast<unsigned char>(bytes[1]) == 0x8B && inflateReset(&z_) == Z_OK) {
            // Leaves the inner loop so that next_in and avail_in are set again from the shortened
            // bytes. ended stays false, so a following member that is cut short is still noticed
            // by finish.
            break;
          }
          ended = true;
          return std::nullopt;
        }
        if (status == Z_DATA_ERROR && !gzip_ && !raw_ && at_start && z_.total_out == 0) {
          // Not the zlib wrapper: the raw stream, from the first byte.
          raw_ = true;
          if (!open(-MAX_WBITS)) return damaged(name, "could not start the decoder");
          // The recursion goes one level deep at most, because raw_ is now set.
          return feed(bytes, out);
        }
        // Z_BUF_ERROR means no progress was possible, not damage. Z_NEED_DICT does count as a
        // failure here, as no preset dictionary is available.
        if (status != Z_OK && status != Z_BUF_ERROR) {
          return damaged(name, z_.msg != nullptr ? z_.msg : "inflate failed");
        }
        // Room left in the buffer means the input ran out. A full buffer may hide more output, so
        // inflate is called again: if exactly 16384 bytes came out and nothing remains, that call
        // gives Z_BUF_ERROR and ends the piece.
        if (z_.avail_out != 0 || status == Z_BUF_ERROR) {
          bytes.remove_prefix(piece);
          break;
        }
      }
    }
    return std::nullopt;
  }

 private:
  bool gzip_;
  bool raw_ = false;
  bool open_ = false;
  z_stream z_{};
};

class BrotliStage final : public ContentDecoder::Stage {
 public:
  BrotliStage() : Stage("br"), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  BrotliStage(const BrotliStage&) = delete;
  BrotliStage& operator=(const BrotliStage&) = delete;
  ~BrotliStage() override {
    if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  }

  std::optional<std::string> feed(std::string_view bytes, const Out& out) override {
    if (ended || bytes.empty()) return std::nullopt;
    began = true;
    // A decoder that could not be created is reported here, at the first bytes, since the
    // constructor has no way to return an error.
    if (state_ == nullptr) return damaged(name, "could not start the decoder");
    std::size_t available_in = bytes.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::array<std::uint8_t, decode_buffer_size> buffer{};
    for (;;) {
      std::size_t available_out = buffer.size();
      std::uint8_t* next_out = buffer.data();
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      const std::size_t produced = buffer.size() - available_out;
      if (produced > 0 && !out(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced))) {
        return std::string();
      }
      switch (result) {
        // Any input left after the end of the stream is dropped.
        case BROTLI_DECODER_RESULT_SUCCESS: ended = true; return std::nullopt;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return std::nullopt;
        // Continues the for loop, which offers the emptied buffer again while next_in and
        // available_in keep their place.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
        case BROTLI_DECODER_RESULT_ERROR:
        default: return damaged(name, BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
      }
    }
  }

 private:
  BrotliDecoderState* state_;
};

bool iequal_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace content_decoding_detail
}  // namespace

ContentDecoder::ContentDecoder(std::vector<std::unique_ptr<Stage>> stages) : stages_(std::move(stages)) {}

// Defined here because destroying the stages needs the complete Stage type, which the header only
// declares.
ContentDecoder::~ContentDecoder() = default;

std::expected<std::unique_ptr<ContentDecoder>, std::string> ContentDecoder::for_encoding(std::string_view header) {
  using namespace content_decoding_detail;
  std::vector<std::unique_ptr<Stage>> applied;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    const std::string_view coding = trim_blanks(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (coding.empty() || iequal_ascii(coding, "identity")) continue;
    if (iequal_ascii(coding, "gzip") || iequal_ascii(coding, "x-gzip")) {
      applied.push_back(std::make_unique<ZlibStage>(true));
    } else if (iequal_ascii(coding, "deflate")) {
      applied.push_back(std::make_unique<ZlibStage>(false));
    } else if (iequal_ascii(coding, "br")) {
      applied.push_back(std::make_unique<BrotliStage>());
    } else {
      return std::unexpected("unsupported content encoding: " + std::string(coding));
    }
  }
  // A null pointer is a success: the body needs no decoding.
  if (applied.empty()) return nullptr;
  // The header lists codings in the order applied, so "gzip, br" must be undone as br first, then
  // gzip.
  std::reverse(applied.begin(), applied.end());
  return std::unique_ptr<ContentDecoder>(new ContentDecoder(std::move(applied)));
}

std::optional<std::string> ContentDecoder::feed(std::string_view bytes, const Sink& sink) {
  if (stopped_) return std::string();
  return feed_from(0, bytes, sink);
}

std::optional<std::string> ContentDecoder::feed_from(std::size_t stage, std::string_view bytes, const Sink& sink) {
  // The index one past the last stage stands for the caller's sink.
  if (stage == stages_.size()) {
    if (sink(bytes)) return std::nullopt;
    // Remembered so that later calls to feed return at once and never call the sink again.
    stopped_ = true;
    return std::string();
  }
  std::optional<std::string> inner;
  auto failed = stages_[stage]->feed(bytes, [&](std::string_view piece) {
    inner = feed_from(stage + 1, piece, sink);
    return !inner.has_value();
  });
  // The later stage's result comes first: if gzip inside br is damaged, the br stage sees just a
  // refused piece and returns an empty text, while inner holds the gzip message.
  if (inner) return inner;
  return failed;
}

std::optional<std::string> ContentDecoder::finish() const {
  // Stages are checked from the outermost coding inwards, so when several streams are cut short
  // the outermost is named.
  for (const auto& stage : stages_) {
    if (stage->began && !stage->ended) {
      return fmt::format("the {} stream of the body ended before its end", stage->name);
    }
  }
  return std::nullopt;
}

}  // namespace support::http
