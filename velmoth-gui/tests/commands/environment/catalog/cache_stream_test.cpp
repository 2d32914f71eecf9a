// The cache files' stream: what the writer makes now and what it made at
// quality 11 (window 24) both read back byte for byte, through the reader and
// through a plain Brotli decoder; each is one stream with nothing after it.

#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/testing/xorshift.hpp>

#include <orvandel/commands/environment/catalog/cache_files.hpp>

#include "../../../support/temp_dir.hpp"

namespace cache_stream_test {

namespace fs = std::filesystem;
namespace catalog = orvandel::commands::environment::catalog;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

/// The stream the writer made before: quality 11, window 24.
std::string quality_11(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 24, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  return {reinterpret_cast<const char*>(out.data()), size};
}

/// A plain one-shot decoding, as any other reader does it; none unless the
/// stream ends exactly at the end of the bytes.
std::optional<std::string> plain_decode(const std::string& stream, std::size_t size) {
  std::string out(size + 1, '\0');
  std::size_t decoded = out.size();
  if (BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  out.resize(decoded);
  return out;
}

std::string listing_text(std::size_t items) {
  std::string out = R"({"data":[)";
  support::testing::XorShift64 rng{3};
  for (std::size_t i = 0; i < items; ++i) {
    if (i != 0) out += ',';
    out += fmt::format(R"({{"id":"ext_{0}","name":"Tool {0} Äther","hash":"sha256:{1:016x}{2:016x}","size":{3}}})", i,
                       rng.next(), rng.next(), rng.below(1'000'000));
  }
  return out + "]}";
}

TEST(CacheStream, NewAndQuality11FilesReadBack) {
  std::string noise(70'000, '\0');
  support::testing::XorShift64 rng{9};
  for (char& c : noise) c = static_cast<char>(rng.below(256));
  struct Case {
    std::string what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "{"},
      {"a small document", R"({"packages":{},"synced_at_ms":0})"},
      {"a listing of 3,000", listing_text(3'000)},
      {"bytes that do not compress", noise},
      {"more than one 16 KiB buffer of one byte", std::string(200'000, 'a')},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto made = catalog::compress_cache_bytes(c.text);
    ASSERT_TRUE(made.has_value());
    const std::string before = quality_11(c.text);
    EXPECT_EQ(plain_decode(*made, c.text.size()), c.text);
    EXPECT_EQ(plain_decode(before, c.text.size()), c.text);

    const fs::path written = dir / "written.json.br";
    ASSERT_TRUE(catalog::write_brotli_cache_file(written, c.text).has_value());
    EXPECT_EQ(catalog::read_brotli_cache_file(written), c.text);
    const fs::path older = dir / "older.json.br";
    write_file(older, before);
    EXPECT_EQ(catalog::read_brotli_cache_file(older), c.text);
  }
}

}  // namespace cache_stream_test
