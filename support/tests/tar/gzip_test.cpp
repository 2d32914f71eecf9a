// gzip streams: data round-trips through the writer and the reader whatever
// the buffer sizes, the reader stops at the end of its member, and damaged or
// cut streams fail with zlib's verdict.

#include <support/tar/gzip.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <support/tar/stream.hpp>
#include <support/testing/expected_matchers.hpp>
#include <support/testing/tar_blocks.hpp>
#include <support/testing/xorshift.hpp>

namespace gzip_test {

using support::error::ErrorKind;
using support::tar::BufferedReader;
using support::tar::GzipReader;
using support::tar::gzip_bytes;
using support::tar::memory_source;
using support::testing::bytes_of;
using support::testing::text_of;

// Mixes runs of one repeated letter with stretches of random bytes, so the compressor meets both
// data that shrinks well and data that hardly shrinks. The generator is built anew on each call,
// and callers rely on equal sizes giving equal bytes: the concatenation test calls this twice with
// 20'000 and compares the results.
std::string mixed_data(std::size_t size) {
  support::testing::XorShift64 rng;
  std::string out;
  while (out.size() < size) {
    if (rng.below(2) == 0) {
      out.append(rng.below(300), static_cast<char>('a' + rng.below(26)));
    } else {
      for (std::size_t i = rng.below(300); i > 0; --i) out += static_cast<char>(rng.next());
    }
  }
  // The last piece may run past the requested size, so the surplus is cut off. For size 0 the loop
  // never runs and the result is empty.
  out.resize(size);
  return out;
}

/// Everything the reader gives through an input buffer of `capacity` and
/// reads of `chunk` bytes.
std::expected<std::string, support::error::IoError> inflate_all(
    std::span<const std::byte> compressed, std::size_t capacity, std::size_t chunk,
    support::tar::GzipMembers members = support::tar::GzipMembers::First) {
  BufferedReader input(memory_source(compressed), capacity);
  GzipReader reader(input, members);
  std::string out;
  std::vector<std::byte> buf(chunk);
  for (;;) {
    auto got = reader.read(buf);
    if (!got) return std::unexpected(got.error());
    // A read of zero bytes marks the end, so `chunk` must be at least 1. On an error the text
    // gathered so far is dropped and the caller sees the error alone.
    if (*got == 0) return out;
    out += text_of(std::span(buf).first(*got));
  }
}

TEST(Gzip, RoundTripsWhateverTheBufferSizes) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{200'000}}) {
    const std::string data = mixed_data(size);
    // In zlib, level 0 stores the data without compressing it. The 200'000 byte case then stays
    // larger than the biggest input buffer below, which has to be refilled at least six times.
    for (int level : {0, 6}) {
      const auto compressed = gzip_bytes(bytes_of(data), level);
      EXPECT_THAT(support::tar::gunzip_bytes(compressed), support::testing::IsOkAnd(std::vector<std::byte>(
                                                              bytes_of(data).begin(), bytes_of(data).end())));
      // Capacity 1 splits every header and trailer field across refills; 32768 with reads of 100
      // makes one filled buffer serve many small reads.
      for (auto [capacity, chunk] : {std::pair<std::size_t, std::size_t>{1, 3}, {8192, 8192}, {32768, 100}}) {
        EXPECT_THAT(inflate_all(compressed, capacity, chunk), support::testing::IsOkAnd(data))
            << size << " " << level << " " << capacity << " " << chunk;
      }
    }
  }
}

TEST(Gzip, ReaderLeavesWhatFollowsItsMemberUnread) {
  const auto compressed = gzip_bytes(bytes_of("member"));
  std::string stream = text_of(compressed) + "TRAILING";
  // The buffer views `stream`, which therefore has to be a named string that outlives it. With
  // fills of 4 bytes, the end of the member and the start of "TRAILING" may share one fill.
  BufferedReader input(memory_source(bytes_of(stream)), 4);
  GzipReader reader(input);
  std::byte buf[64];
  std::string member;
  for (;;) {
    auto got = reader.read(buf);
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    if (*got == 0) break;
    member += text_of(std::span(buf).first(*got));
  }
  EXPECT_EQ(member, "member");
  EXPECT_THAT(reader.finish(), support::testing::Succeeded());
  std::string rest;
  for (;;) {
    // Reads on from the same buffer the gzip reader drew from, so a single byte taken beyond the
    // trailer would be missing here.
    auto more = input.read(buf);
    ASSERT_TRUE(more.has_value());
    if (*more == 0) break;
    rest += text_of(std::span(buf).first(*more));
  }
  EXPECT_EQ(rest, "TRAILING");
}

TEST(Gzip, AllMembersReadsConcatenatedMembersAsOneStream) {
  const std::string first = text_of(gzip_bytes(bytes_of(mixed_data(20'000))));
  const std::string second = text_of(gzip_bytes(bytes_of("second")));
  const std::string empty = text_of(gzip_bytes({}));
  const std::string both = mixed_data(20'000) + "second";
  struct Case {
    std::string name;
    std::string stream;
    std::expected<std::string, std::string> read;
  };
  // An empty member yields no bytes, yet must not look like the end of the stream, or "second"
  // would be lost. The cut at 12 bytes falls just behind the 10-byte fixed gzip header, and the
  // error wins although the first member is whole.
  const Case cases[] = {
      {"two members", first + second, both},
      {"an empty member between", first + empty + second, both},
      {"zero bytes after the last", first + second + std::string(600, '\0'), both},
      {"zero bytes between", first + std::string(3, '\0') + second, both},
      {"garbage after", first + "TRAILING", std::unexpected("gzip: incorrect header check")},
      {"a second member cut short", first + second.substr(0, 12), std::unexpected("gzip: unexpected end of stream")},
  };
  for (const Case& c : cases) {
    for (std::size_t capacity : {std::size_t{1}, std::size_t{8192}}) {
      const auto read = inflate_all(bytes_of(c.stream), capacity, 100, support::tar::GzipMembers::All);
      if (c.read) {
        EXPECT_THAT(read, support::testing::IsOkAnd(*c.read)) << c.name << " " << capacity;
      } else {
        EXPECT_THAT(read, support::testing::FailsWithText(c.read.error())) << c.name << " " << capacity;
      }
    }
  }
}

TEST(Gzip, DamagedOrCutStreamsFail) {
  const std::string data = mixed_data(50'000);
  const std::string good = text_of(gzip_bytes(bytes_of(data)));
  const auto with = [&](std::size_t at, char value) {
    std::string s = good;
    s[at] = value;
    return s;
  };
  struct Case {
    std::string name;
    std::string stream;
    ErrorKind kind;
    std::string text;
  };
  // A gzip trailer is 8 bytes, the CRC-32 and then the length, both little-endian. Flipping a bit
  // with ^ 1 guarantees a changed byte: the last one is 0 for 50'000, so the stored length grows
  // by 16'777'216. Cutting 3 bytes leaves the CRC complete and one byte of the length.
  const Case cases[] = {
      {"not gzip", with(0, 'P'), ErrorKind::InvalidData, "gzip: incorrect header check"},
      {"unknown method", with(2, 7), ErrorKind::InvalidData, "gzip: unknown compression method"},
      {"wrong CRC-32", with(good.size() - 8, static_cast<char>(good[good.size() - 8] ^ 1)), ErrorKind::InvalidData,
       "gzip: incorrect data check"},
      {"wrong length", with(good.size() - 1, static_cast<char>(good[good.size() - 1] ^ 1)), ErrorKind::InvalidData,
       "gzip: incorrect length check"},
      {"cut in the data", good.substr(0, good.size() / 2), ErrorKind::UnexpectedEof, "gzip: unexpected end of stream"},
      {"cut in the trailer", good.substr(0, good.size() - 3), ErrorKind::UnexpectedEof,
       "gzip: unexpected end of stream"},
      {"empty", "", ErrorKind::UnexpectedEof, "gzip: unexpected end of stream"},
  };
  for (const Case& c : cases) {
    const auto got = inflate_all(bytes_of(c.stream), 8192, 8192);
    // Has to be an ASSERT, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(got.error().to_string(), c.text) << c.name;
  }
}

}  // namespace gzip_test
