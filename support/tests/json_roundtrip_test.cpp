// Captured documents: parse, write, parse again gives the same value, member
// order and repeated names (first place, last value) included.

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace json = support::json;

namespace json_roundtrip_test {

// Binary mode keeps the stored bytes as they are, which the exact text comparison below relies on.
// A file that cannot be opened gives an empty string here, so the miss shows up later in the
// caller's assertions.
std::string fixture(const char* name) {
  std::ifstream in(std::filesystem::path(ORVANDEL_FIXTURES) / "json" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(JsonRoundTrip, CapturedRepositoryKeepsOrderAndLastValues) {
  auto v = json::parse(fixture("repository.json"));
  ASSERT_TRUE(v) << v.error().to_string();
  const json::Object& repo = *v->if_object();
  ASSERT_EQ(repo.size(), 5u);
  EXPECT_EQ(repo.at_index(0).key, "packages");
  EXPECT_EQ(repo.at_index(1).key, "name");
  // The repeated name stays at index 1, where it first appeared, but holds the value that came
  // last.
  EXPECT_EQ(*repo.at_index(1).value.if_string(), "Example, renamed");
  EXPECT_EQ(repo.at_index(2).key, "id");

  // The exact pretty text: held values, not the original spelling.
  const std::string pretty = json::to_pretty(*v);
  EXPECT_EQ(pretty, fixture("repository.pretty.json"));

  for (json::Formatter f : {json::compact_formatter, json::pretty_formatter, json::Formatter(json::CrlfJsonFormatter{})}) {
    const std::string text = json::to_text(*v, f);
    auto again = json::parse(text);
    ASSERT_TRUE(again) << again.error().to_string();
    // Equal values alone would not prove the writer stable, so the second text must also match the
    // first byte for byte.
    EXPECT_EQ(*again, *v);
    EXPECT_EQ(json::to_text(*again, f), text);
  }
}

TEST(JsonRoundTrip, NumbersKeepTheirKinds) {
  // The integers reach both ends: 18446744073709551615 is 2^64-1 and -9223372036854775808 is
  // -2^63.
  auto v = json::parse(R"([0, 1, 18446744073709551615, -1, -9223372036854775808, 1.0, -0.0, 0.1, 1e300, 2.5e-300])");
  ASSERT_TRUE(v);
  auto again = json::parse(json::to_compact(*v));
  ASSERT_TRUE(again);
  const auto& a = *v->if_array();
  const auto& b = *again->if_array();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind(), b[i].kind()) << i;
    EXPECT_EQ(a[i], b[i]) << i;
  }
  // Doubles compare -0.0 equal to 0.0, so a lost sign is only certain to show in the text.
  EXPECT_EQ(json::to_compact(*v), "[0,1,18446744073709551615,-1,-9223372036854775808,1.0,-0.0,0.1,1e300,2.5e-300]");
}

}  // namespace json_roundtrip_test
