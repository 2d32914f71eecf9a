// Texts and debug forms of the database errors.

#include <gtest/gtest.h>

#include <velmoth_litedb/error.hpp>

namespace tests_error_test {

using velmoth_litedb::LiteDbError;
using velmoth_litedb::ParseError;

// Three views of each error are checked: message() and fmt give the same plain text, while the
// debug form names the kind with its payload. A ParseError nests inside Expression(...), and its
// quotes come out escaped there but not in the message. Page 4294967295 covers the largest 32-bit
// number.
TEST(LiteDbError, TextsAndDebugForms) {
  struct Case {
    LiteDbError error;
    const char* text;
    const char* debug;
  };
  for (const auto& c : std::vector<Case>{
           {LiteDbError::invalid_database(), "Invalid database", "InvalidDatabase"},
           {LiteDbError::invalid_page(0), "Invalid page at 0", "InvalidPage(0)"},
           {LiteDbError::invalid_page(4294967295U), "Invalid page at 4294967295", "InvalidPage(4294967295)"},
           {LiteDbError::invalid_bson(), "Invalid BSON", "InvalidBson"},
           {LiteDbError::bad_reference(), "Bad reference", "BadReference"},
           {LiteDbError::no_id_index(), "No _id index found for collection", "NoIdIndex"},
           {ParseError{"Expected valid operand"}, "Expected valid operand",
            "Expression(ParseError(\"Expected valid operand\"))"},
           {ParseError{"a \"q\""}, "a \"q\"", "Expression(ParseError(\"a \\\"q\\\"\"))"},
       }) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(support::text::debug_string(c.error), c.debug);
  }
  // Breaks the build as soon as the error grows beyond one pointer.
  static_assert(sizeof(LiteDbError) == sizeof(void*));
}

TEST(LiteDbError, CopiesAreIndependentAndCompareByContent) {
  LiteDbError a = LiteDbError::invalid_page(5);
  LiteDbError b = a;
  EXPECT_EQ(a, b);
  // Reassigning b must leave a at page 5; copies sharing one payload would show page 6 in both.
  b = LiteDbError::invalid_page(6);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.message(), "Invalid page at 5");
  EXPECT_TRUE(a.is<LiteDbError::InvalidPage>());
}

}  // namespace
