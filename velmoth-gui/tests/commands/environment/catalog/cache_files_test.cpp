// The compressed cache files: where they live, how they are written and
// replaced, and that whatever is missing or damaged reads as absent.

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <support/tasks/pool.hpp>
#include <support/testing/small_disk.hpp>
#include <support/testing/xorshift.hpp>

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>

#include "catalog_fixture.hpp"

namespace cache_files_test {

namespace fs = std::filesystem;
namespace catalog = orvandel::commands::environment::catalog;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;

// The seed fixes the sequence, so a failing run can be repeated with the same bytes. The values
// spread over the whole byte range and hardly compress, which the full-disk test needs.
std::string random_bytes(std::size_t n, std::uint64_t seed) {
  support::testing::XorShift64 rng{seed};
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng.below(256));
  return out;
}

// Goes through the program's own compressor, so the damaged inputs below start from a stream that
// the reader accepts.
std::string compressed(std::string_view bytes) { return *catalog::compress_cache_bytes(bytes); }

/// `bytes` as a Brotli stream of the lowest quality (quick for large inputs).
std::string quickly_compressed(std::string_view bytes) {
  // Room for the worst case, so the one-shot encoder cannot run out of space on input that does
  // not compress.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(1, 24, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  // `size` went in as the capacity and came back as the stream's length. Without the cut the file
  // would end in zero bytes, and a stream with bytes after it reads as absent.
  out.resize(size);
  return out;
}

class CacheFiles : public catalog_fixture::CatalogFiles {};

// The names are spelled out here, format numbers included, so raising a number in the program
// means changing this test too.
TEST_F(CacheFiles, BothFilesLiveInTheCacheFolder) {
  EXPECT_EQ(*catalog::catalog_cache_path(), cache() / "vpm-catalog-cache-v7.json.br");
  EXPECT_EQ(*catalog::vpmm_summaries_cache_path(), cache() / "vpmm-summaries-v3.json.br");
}

TEST_F(CacheFiles, AWriteMakesTheFolderAndLeavesOnlyTheNewFile) {
  const fs::path path = *catalog::vpmm_summaries_cache_path();
  ASSERT_FALSE(fs::exists(environment()));
  ASSERT_TRUE(catalog::write_brotli_cache_file(path, R"({"synced_at_ms":1})").has_value());
  EXPECT_EQ(listing(cache()), "vpmm-summaries-v3.json.br");
  EXPECT_EQ(catalog::read_brotli_cache_file(path), R"({"synced_at_ms":1})");

  // The uncompressed file of older versions goes; the one of another cache stays.
  write_file(cache() / "vpmm-summaries-v3.json", "old");
  write_file(cache() / "vpm-catalog-cache-v7.json", "other");
  ASSERT_TRUE(catalog::write_brotli_cache_file(path, "{}").has_value());
  // The older file's name is the cache path without its `.br`: writing `vpmm-summaries-v3.json.br`
  // removed `vpmm-summaries-v3.json` and nothing else.
  EXPECT_EQ(listing(cache()), "vpm-catalog-cache-v7.json vpmm-summaries-v3.json.br");
  EXPECT_EQ(catalog::read_brotli_cache_file(path), "{}");
}

TEST_F(CacheFiles, WhatIsWrittenReadsBackByteForByte) {
  const fs::path path = cache() / "x.json.br";
  // The explicit length of 6 is needed because a string built from the bare literal would end at
  // the NUL after `a`. The other inputs cover no bytes, a tiny document, 40,000 bytes that barely
  // compress and 262,144 that compress to almost nothing.
  for (const std::string& bytes : {std::string(), std::string("{}"), std::string("a\0b\r\n\xff", 6),
                                   random_bytes(40'000, 7), std::string(1 << 18, 'z')}) {
    SCOPED_TRACE(bytes.size());
    ASSERT_TRUE(catalog::write_brotli_cache_file(path, bytes).has_value());
    EXPECT_EQ(catalog::read_brotli_cache_file(path), bytes);
  }
  // An empty input is a valid stream of its own.
  const std::string empty = compressed("");
  // Zero bytes of content still take at least one byte of stream, which sets an empty document
  // apart from a file of length zero; the latter reads as absent.
  EXPECT_FALSE(empty.empty());
  EXPECT_EQ(catalog::decode_cache_bytes(empty), "");
}

TEST_F(CacheFiles, MissingOrDamagedFilesReadAsAbsent) {
  const fs::path path = *catalog::catalog_cache_path();
  // Sound Brotli around text that is not JSON: it tells a failure to decode from a failure to
  // parse.
  const std::string stream = compressed(std::string(5000, 'j') + "not json");
  // A complete catalog document, so in the row that appends `x` the extra byte alone can be the
  // cause of the refusal.
  const std::string valid = compressed(R"({"packages":[],"repositories":[]})");
  const struct {
    const char* name;
    std::function<void()> make;
    bool decodes;  // read_brotli_cache_file gives bytes
  } cases[] = {
      {"missing", [] {}, false},
      {"empty", [&] { write_file(path, ""); }, false},
      {"random bytes", [&] { write_file(path, random_bytes(4096, 3)); }, false},
      {"a cut stream", [&] { write_file(path, stream.substr(0, stream.size() / 2)); }, false},
      {"a stream with bytes after it", [&] { write_file(path, valid + "x"); }, false},
      {"a stream of text that is not JSON", [&] { write_file(path, stream); }, true},
      {"a folder", [&] { fs::create_directories(path); }, false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, false},
      {"a link to nothing", [&] { fs::create_symlink(cache() / "gone", path); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder, as a directory, FIFO or link left by the case before would
    // stand in the way of the next `make`.
    fs::remove_all(cache());
    fs::create_directories(cache());
    c.make();
    // Nobody opens the other end of the FIFO, so a reader that opened it in the ordinary blocking
    // way would hang here instead of failing.
    EXPECT_EQ(catalog::read_brotli_cache_file(path).has_value(), c.decodes);
    // Holds for the row that decodes as well: its bytes come back from the Brotli layer, but the
    // text does not parse as a catalog.
    EXPECT_FALSE(catalog::read_catalog_cache().has_value());
    // This reader has no absent value and answers an empty store instead. It takes a path, so the
    // one damaged file serves for both readers.
    EXPECT_EQ(catalog::read_vpmm_summaries_file(path), orvandel::commands::environment::vpmm::SummaryStore{});
  }
  // A link to a good file is followed.
  fs::remove_all(cache());
  write_file(cache() / "real", valid);
  fs::create_symlink(cache() / "real", path);
  EXPECT_TRUE(catalog::read_catalog_cache().has_value());
}

TEST_F(CacheFiles, ASizeBeyondTheBoundReadsAsAbsent) {
  const fs::path path = cache() / "big.json.br";
  // A small bound passed as an argument, so the edges can be tested without files of the program's
  // real limit.
  constexpr std::size_t kBound = 20'000;
  const struct {
    std::size_t size;
    bool read;
  } cases[] = {{kBound - 1, true}, {kBound, true}, {kBound + 1, false}, {kBound * 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = std::string(c.size, 'a');
    write_file(path, compressed(bytes));
    // The bound is inclusive and counts decoded bytes too: 20,001 times `a` compresses to far less
    // than 20,000 bytes, so the file's own length cannot be what refuses it.
    const auto got = catalog::read_brotli_cache_file(path, kBound);
    ASSERT_EQ(got.has_value(), c.read);
    if (got) {
      EXPECT_EQ(*got, bytes);
    }
  }
  // A file larger than the bound is not read at all, whatever it holds.
  write_file(path, compressed("{}") + std::string(kBound, '\0'));
  EXPECT_FALSE(catalog::read_brotli_cache_file(path, kBound).has_value());
  // The program's bound.
  EXPECT_EQ(catalog::max_cache_file_size, std::size_t{512} * 1024 * 1024);
}

TEST_F(CacheFiles, AStreamDecodingPastTheReadBoundReadsAsAbsent) {
  // A small file of zeros that decodes far beyond what a cache holds.
  const fs::path path = cache() / "zeros.json.br";
  const struct {
    std::size_t decoded;
    bool read;
  } cases[] = {{catalog::max_cache_read_size, true}, {catalog::max_cache_read_size + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoded);
    write_file(path, quickly_compressed(std::string(c.decoded, '\0')));
    // Shows that the file's size cannot be what refuses the second row: fewer than 100,000 bytes
    // on disk stand for 67,108,865 decoded ones.
    EXPECT_LT(fs::file_size(path), std::uintmax_t{100'000});
    // Called without a bound, so the default one applies.
    const auto got = catalog::read_brotli_cache_file(path);
    ASSERT_EQ(got.has_value(), c.read);
    if (got) {
      EXPECT_EQ(got->size(), c.decoded);
    }
  }
  EXPECT_EQ(catalog::max_cache_read_size, std::size_t{64} * 1024 * 1024);
}

TEST_F(CacheFiles, AFailedWriteKeepsTheOldFile) {
  const fs::path path = *catalog::catalog_cache_path();
  const struct {
    const char* name;
    // Runs between the good write and the failing one.
    std::function<void()> prepare;
    // The step that puts the compressed bytes at the path. Replacing it lets a row fail in a
    // chosen way without a broken disk.
    catalog::CacheFileStore store;
    std::string text;  // the error's text holds this
  } cases[] = {
      {"the file step fails", [] {},
       [](const fs::path&, std::string_view) -> std::expected<void, IoError> {
         return std::unexpected(IoError(ErrorKind::Other, "disk full"));
       },
       "disk full"},
      {"the file step writes part and fails", [] {},
       [](const fs::path& p, std::string_view bytes) -> std::expected<void, IoError> {
         // Half the bytes land beside the target under another name, as an interrupted write might
         // leave them; the old file itself is not touched.
         write_file(fs::path(p) += ".part", bytes.substr(0, bytes.size() / 2));
         return std::unexpected(IoError(ErrorKind::WriteZero, "failed to write whole buffer"));
       },
       "failed to write whole buffer"},
      {"a folder stands at the path",
       [&] {
         // Moves the good file aside so that a folder can take its name; the check further down
         // then reads the `.keep` file.
         fs::rename(path, fs::path(path) += ".keep");
         fs::create_directories(path);
       },
       catalog::store_cache_file, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache());
    ASSERT_TRUE(catalog::write_brotli_cache_file(path, "old").has_value());
    // Put down after the first write, because a write that succeeds deletes this older file. It
    // has to survive the one that fails.
    write_file(cache() / "vpm-catalog-cache-v7.json", "legacy");
    c.prepare();
    auto written = catalog::write_brotli_cache_file(path, "new", c.store);
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().to_string().find(c.text), std::string::npos) << written.error().to_string();
    // Only the row that puts a folder at the path has moved the old file; in the others it is
    // still at the path itself.
    const fs::path kept = fs::is_directory(path) ? fs::path(path) += ".keep" : path;
    EXPECT_EQ(catalog::read_brotli_cache_file(kept), "old");
    // Nothing is deleted after a failed write.
    EXPECT_EQ(read_file(cache() / "vpm-catalog-cache-v7.json"), "legacy");
  }
  // The folder cannot be made: a file stands in its place.
  fs::remove_all(environment());
  write_file(cache(), "a file");
  auto written = catalog::write_brotli_cache_file(path, "new");
  ASSERT_FALSE(written.has_value());
  // The write reports the failure and does not delete what is in the way to make room for the
  // folder.
  EXPECT_EQ(read_file(cache()), "a file");
}

TEST_F(CacheFiles, AFullDiskKeepsTheOldFile) {
  support::testing::SmallDisk disk(64 * 1024);
  const fs::path path = disk / "Cache/vpm-catalog-cache-v7.json.br";
  ASSERT_TRUE(catalog::write_brotli_cache_file(path, "old").has_value());
  // The closure hands back text, so the outcome is folded into one string: the write's result, the
  // content read afterwards and the folder's listing, joined by `|`.
  const std::string text = disk.run([&] {
    // Random bytes do not compress: far more than the disk holds.
    auto written = catalog::write_brotli_cache_file(path, random_bytes(256 * 1024, 5));
    std::string out = written ? "written" : "failed";
    out += "|" + catalog::read_brotli_cache_file(path).value_or("(unreadable)");
    return out + "|" + listing(path.parent_path());
  });
  // The listing has a single name, so the failed write left no partial file behind to take up the
  // disk.
  EXPECT_EQ(text, "failed|old|vpm-catalog-cache-v7.json.br");
}

TEST_F(CacheFiles, AnotherFormatNumberIsNeverReadNorTouched) {
  const fs::path v6 = cache() / "vpm-catalog-cache-v6.json.br";
  write_file(v6, compressed(R"({"packages":[],"repositories":[]})"));
  // A fixed time in the past, so even a rewrite with identical bytes would show in the check at
  // the end.
  catalog_fixture::set_write_time(v6, 1'700'000'000);
  EXPECT_FALSE(catalog::read_catalog_cache().has_value());

  orvandel::commands::environment::catalog::GuiCatalog c;
  c.repositories.push_back({"u", "n", "t", {}});
  std::string bytes;
  catalog::write_catalog_json(c, bytes);
  ASSERT_TRUE(catalog::write_brotli_cache_file(*catalog::catalog_cache_path(), bytes).has_value());
  auto cached = catalog::read_catalog_cache();
  ASSERT_TRUE(cached.has_value());
  if (cached) {
    EXPECT_EQ(cached->catalog, c);
    EXPECT_FALSE(cached->stale);
  }

  // The same input compresses to the same bytes, so compressing it again stands in for a saved
  // copy of the file.
  EXPECT_EQ(read_file(v6), compressed(R"({"packages":[],"repositories":[]})"));
  struct stat st {};
  ASSERT_EQ(::stat(v6.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
  EXPECT_EQ(listing(cache()), "vpm-catalog-cache-v6.json.br vpm-catalog-cache-v7.json.br");
}

TEST_F(CacheFiles, ParallelWritersNeverLeaveAnUnreadableFile) {
  const fs::path path = *catalog::catalog_cache_path();
  // Two documents of some size, so that a write takes a moment.
  const std::string a = random_bytes(6'000, 11);
  const std::string b = std::string(8'000, 'b') + random_bytes(1'000, 12);
  // Written before any thread starts, so a reader that finds no file has met a gap during a
  // replacement and not the time before the first write.
  ASSERT_TRUE(catalog::write_brotli_cache_file(path, a).has_value());
  std::atomic<bool> writing = true;
  // The threads only count; the assertions run on the test's own thread after the joins.
  std::atomic<int> failed_writes = 0, bad_reads = 0, reads = 0;
  std::vector<std::thread> writers, readers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        // The parity makes each writer alternate and neighbours start differently: writer 0 begins
        // with `b`, writer 1 with `a`. Three writers of ten rounds make 30 replacements.
        if (!catalog::write_brotli_cache_file(path, (w + i) % 2 ? a : b)) ++failed_writes;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        auto got = catalog::read_brotli_cache_file(path);
        ++reads;
        // Either whole document is right, whichever writer came last. An absent file, a cut stream
        // or a mixture counts as bad.
        if (!got || (*got != a && *got != b)) ++bad_reads;
      }
    });
  }
  for (auto& t : writers) t.join();
  // Cleared only once the writers are joined, so the readers stay busy through all the writes.
  // Joining the readers before this would never return.
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(bad_reads, 0) << "of " << reads;
  EXPECT_GT(reads, 0);
  // No temporary file is left behind.
  EXPECT_EQ(listing(cache()), "vpm-catalog-cache-v7.json.br");
}

TEST_F(CacheFiles, TheWriteTaskYieldsTheWritesResult) {
  support::tasks::Pool pool({.name = "cache-test", .max_threads = 2});
  const fs::path path = *catalog::catalog_cache_path();
  // The result has two layers: the outer one says whether the task ran to its end, the inner one
  // whether the write succeeded.
  auto done = catalog::run_cache_write_task(pool, path, "{}").join();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->has_value());
  EXPECT_EQ(catalog::read_brotli_cache_file(path), "{}");

  // An I/O failure is the task's result, not a failed task.
  fs::remove_all(environment());
  write_file(cache(), "a file");
  auto failed = catalog::run_cache_write_task(pool, path, "{}").join();
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->has_value());
}

}  // namespace cache_files_test
