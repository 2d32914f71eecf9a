// The decoding of a registry string value's data.

#include <platform/registry/registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace registry_test {

using platform::registry::decode_string_data;

TEST(RegistryStringData, Decoding) {
  using namespace std::string_literals;
  struct Case {
    std::string data;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"D\0:\0\\\0A\0\0\0\0\0"s, "D:\\A"},               // trailing NULs dropped
      {"a\0\0\0b\0\0\0"s, "a\0b"s},                       // an inner NUL stays
      {"\xe9\0\x3d\xd8\x00\xde\0\0"s, "\xc3\xa9\xf0\x9f\x98\x80"s},  // é and a pair
      {"a\0b"s, "a"},                                     // an odd last byte
      {""s, ""},
      {"\x3d\xd8" "a\0"s, std::nullopt},                 // high surrogate alone
      {"\x00\xde\0\0"s, std::nullopt},                    // low surrogate alone
      {"a\0\x3d\xd8"s, std::nullopt},                     // high surrogate at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_string_data(c.data), c.text) << testing::PrintToString(c.data);
  }
}

}  // namespace registry_test
