// The two text forms of a random version-4 UUID.

#include <velmoth_vpm/environment/user_repositories.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace uuid_form_test {

using velmoth_vpm::environment::new_uuid_v4;
using velmoth_vpm::environment::new_uuid_v4_simple;

// Explicit ranges keep the check independent of the locale and reject capital digits.
bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(UuidForms, SimpleFormIs32LowerHexDigitsOfAVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_uuid_v4_simple();
    ASSERT_EQ(id.size(), 32u) << id;
    for (char c : id) ASSERT_TRUE(lower_hex(c)) << id;
    EXPECT_EQ(id[12], '4') << id;                                        // the version nibble
    EXPECT_NE(std::string_view("89ab").find(id[16]), std::string::npos) << id;  // the variant bits
    // The set drops duplicates, so 64 entries at the end mean that 64 draws all differed.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// Hyphens shift the fixed digits: index 12 of the simple form becomes 14 after two hyphens, and
// index 16 becomes 19 after three.
TEST(UuidForms, HyphenatedFormHasTheSameDigitsInGroups) {
  const std::string id = new_uuid_v4();
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-') << id;
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string::npos) << id;
}

}  // namespace uuid_form_test
