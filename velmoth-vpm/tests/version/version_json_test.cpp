/*
 * Checks how Version, VersionRange and PartialUnityVersion are read from JSON, both from a
 * json::Value in memory and straight from a json::Reader over text. The value tests fix the
 * failure wording in two message styles; the streaming tests fix the position and path added to
 * that wording. A failure is an "invalid type" when the JSON is not a string and an "invalid
 * value" when it is a string that does not parse.
 */
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

#include <gtest/gtest.h>

#include <string>

#include <support/json/json.hpp>

using namespace velmoth_vpm::version;
namespace json = support::json;
using json::MessageStyle;

namespace version_json_test {

// A value that `T::deserialize` must refuse, with the failure's text in the
// reader's style and in the strict manifest reader's style.
template <class T>
void expect_rejected(const json::Value& value, std::string_view reader_style,
                     std::string_view capitalised) {
  auto read = T::deserialize(value);
  // Guards the error() calls below, which need a failed result. It leaves just this helper, so the
  // calling test goes on to its next case.
  ASSERT_FALSE(read) << reader_style;
  EXPECT_EQ(read.error().to_string(), reader_style);
  EXPECT_EQ(read.error().to_string(MessageStyle::Capitalised), capitalised);
}

TEST(VersionJson, ValueReaders) {
  auto version = Version::deserialize(json::Value("1.2.3-rc+b"));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->to_string(), "1.2.3-rc+b");
  auto range = VersionRange::deserialize(json::Value(">=1.0 || 2.x"));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->to_string(), ">=1.0 || 2.x");
  auto unity = PartialUnityVersion::deserialize(json::Value(" 2019 . 4 "));
  ASSERT_TRUE(unity);
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the comma inside the braces.
  EXPECT_EQ(*unity, (PartialUnityVersion{2019, 4}));

  expect_rejected<Version>(json::Value(1), "invalid type: integer `1`, expected valid version",
                           "Invalid type integer `1`. Expected valid version");
  expect_rejected<Version>(json::Value("1.2"), "invalid value: string \"1.2\", expected valid version",
                           "Invalid value string \"1.2\". Expected valid version");
  // Version does not trim, and the message quotes the text with its trailing space.
  expect_rejected<Version>(json::Value("1.2.3 "),
                           "invalid value: string \"1.2.3 \", expected valid version",
                           "Invalid value string \"1.2.3 \". Expected valid version");

  // The styles differ in more than capitals and punctuation: null is "null" in one and "unit
  // value" in the other.
  expect_rejected<VersionRange>(json::Value(nullptr), "invalid type: null, expected valid version range",
                                "Invalid type unit value. Expected valid version range");
  expect_rejected<VersionRange>(json::Value(json::Array{}),
                                "invalid type: sequence, expected valid version range",
                                "Invalid type sequence. Expected valid version range");
  expect_rejected<VersionRange>(
      json::Value("1.0.0 || "), "invalid value: string \"1.0.0 || \", expected valid version range",
      "Invalid value string \"1.0.0 || \". Expected valid version range");

  // A JSON number is refused even though the string "2019" would parse.
  expect_rejected<PartialUnityVersion>(
      json::Value(2019), "invalid type: integer `2019`, expected unity version (major or major.minor)",
      "Invalid type integer `2019`. Expected unity version (major or major.minor)");
  expect_rejected<PartialUnityVersion>(
      json::Value("2019.4.1"),
      "invalid value: string \"2019.4.1\", expected unity version (major or major.minor)",
      "Invalid value string \"2019.4.1\". Expected unity version (major or major.minor)");
}

TEST(VersionJson, StreamingReadersPlaceTheFailureAndKeepThePath) {
  {
    json::Reader r(R"( "1.0.0-rc" )");
    auto v = Version::deserialize(r);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to_string(), "1.0.0-rc");
  }
  {
    // A bad value is placed at the end of its string: the text has five characters, and column 5
    // is the closing quote.
    json::Reader r(R"("1.2")");
    auto v = Version::deserialize(r);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(),
              "invalid value: string \"1.2\", expected valid version at line 1 column 5");
  }
  {
    json::Reader r("[1]");
    auto s = json::read_seq(r, [](json::Reader& r, std::size_t) -> json::Status {
      auto v = Version::deserialize(r);
      // Passing the error on from the callback lets read_seq put the element's index, "[0]", in
      // front of the message.
      if (!v) return std::unexpected(std::move(v).error());
      return {};
    });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(), "[0]: invalid type: integer `1`, expected valid version at line 1 column 2");
  }
  {
    // On the second line the key starts at column 2, the value's opening quote is at 11, its ten
    // characters fill 12 to 21, and the closing quote is at 22, the column reported below.
    json::Reader r("{\"com.a\": \"^1\",\n \"com.b\": \"1.0.0 ||  \"}");
    std::vector<std::string> read;
    auto s = json::read_map(r, [&](json::Reader& r, std::string_view) -> json::Status {
      auto range = VersionRange::deserialize(r);
      if (!range) return std::unexpected(std::move(range).error());
      read.push_back(range->to_string());
      return {};
    });
    // Entries reach the callback as they are read, so the first range is already stored when the
    // second fails.
    EXPECT_EQ(read, std::vector<std::string>{"^1"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(),
              "com.b: invalid value: string \"1.0.0 ||  \", expected valid version range at line 2 column 22");
  }
}

}  // namespace version_json_test
