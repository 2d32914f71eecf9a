// Reading one stream across byte segments.

#include <array>

#include <gtest/gtest.h>

#include <velmoth_litedb/buffer_reader.hpp>

namespace buffer_reader_test {

using velmoth_litedb::BufferReader;

TEST(BufferReader, ReadsAcrossSegments) {
  const std::array<std::uint8_t, 3> a = {1, 2, 3};
  const std::array<std::uint8_t, 5> b = {4, 5, 6, 7, 8};
  {
    BufferReader r({a, b});
    std::array<std::uint8_t, 3> out{};
    ASSERT_TRUE(r.read_exact(out).has_value());
    EXPECT_EQ(out, a);
    EXPECT_EQ(r.position(), 3U);
    // The reader steps to the next segment as soon as one is used up, not at the next read.
    EXPECT_EQ(r.current_segment(), 1U);
  }
  {
    // An empty segment in the middle is passed over and does not count as the end of the stream.
    BufferReader r({a, {}, b});
    std::array<std::uint8_t, 8> out{};
    ASSERT_TRUE(r.read_exact(out).has_value());
    EXPECT_EQ(out, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    // At the end the index equals the number of segments, one past the last. Reading zero bytes
    // still succeeds there, while reading one fails.
    EXPECT_EQ(r.current_segment(), 3U);
    std::array<std::uint8_t, 0> none{};
    EXPECT_TRUE(r.read_exact(none).has_value());
    auto more = r.read_u8();
    ASSERT_FALSE(more.has_value());
    EXPECT_EQ(more.error().message(), "End of Stream");
  }
  {
    BufferReader r({a, b});
    std::array<std::uint8_t, 9> out{};
    EXPECT_FALSE(r.read_exact(out).has_value());
  }
  {
    BufferReader r({a, b});
    ASSERT_TRUE(r.skip(2).has_value());
    auto v = r.read_u32();
    ASSERT_TRUE(v.has_value());
    // The four bytes 3, 4, 5, 6 span both segments and are read lowest byte first.
    EXPECT_EQ(*v, 0x06050403U);
    EXPECT_EQ(r.remaining(), 2U);
    // Only bytes 7 and 8 are left, so a skip of 3 fails.
    EXPECT_FALSE(r.skip(3).has_value());
  }
}

TEST(BufferReader, EmptyReaderAndSkipToAnOffset) {
  BufferReader empty(std::vector<BufferReader::Segment>{});
  std::array<std::uint8_t, 0> none{};
  EXPECT_TRUE(empty.read_exact(none).has_value());
  EXPECT_FALSE(empty.read_u8().has_value());

  std::vector<std::uint8_t> page(100, 0);
  BufferReader r({std::span<const std::uint8_t>(page).first(30), std::span<const std::uint8_t>(page).subspan(30)});
  std::array<std::uint8_t, 20> head{};
  ASSERT_TRUE(r.read_exact(head).has_value());
  // From position 20 this skips 44 bytes, across the segment boundary at 30.
  ASSERT_TRUE(r.skip(64 - r.position()).has_value());
  EXPECT_EQ(r.position(), 64U);
  EXPECT_EQ(r.remaining(), 36U);
}

TEST(BufferReader, CStrings) {
  const std::array<std::uint8_t, 5> id = {0x5F, 0x69, 0x64, 0x00, 0x41};
  // The name is split after "_i", so its text has to be joined from two segments.
  BufferReader r({std::span<const std::uint8_t>(id).first(2), std::span<const std::uint8_t>(id).subspan(2)});
  auto text = r.read_cstring();
  ASSERT_TRUE(text.has_value());
  // The result has two layers: the outer one fails when the stream ends, the inner one is empty
  // when the bytes are not valid UTF-8.
  ASSERT_TRUE(text->has_value());
  EXPECT_EQ(**text, "_id");
  // The terminating zero was consumed, so the next read gives the byte after it.
  EXPECT_EQ(r.read_u8(), 0x41);

  const std::array<std::uint8_t, 2> bad = {0xFF, 0x00};
  BufferReader rb(bad);
  auto invalid = rb.read_cstring();
  ASSERT_TRUE(invalid.has_value());
  EXPECT_FALSE(invalid->has_value());

  const std::array<std::uint8_t, 3> open = {'a', 'b', 'c'};
  BufferReader ro(open);
  // Without a zero byte the read reaches the end of the stream, which is a failure of the outer
  // layer.
  EXPECT_FALSE(ro.read_cstring().has_value());
}

}  // namespace
