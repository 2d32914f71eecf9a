// Damaged documents: every mutation of a captured document either parses or
// fails with a placed message, never crashes, and reading, skipping and the
// typed walk give the same outcome: the same message, place and key path.

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/testing/xorshift.hpp>

#include "json_agreement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace json = support::json;

TEST(JsonMutations, DamagedDocumentsFailCleanly) {
  std::ifstream in(std::filesystem::path(ORVANDEL_FIXTURES) / "json" / "repository.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string original = ss.str();
  static constexpr char kBytes[] = "{}[]\":,\\0123456789eE+-.tfnul \n\t\x01\x7f\xC3\xA9\xFF\xED";
  // The seed is fixed, so each run damages the document in the same way and a failing round can be
  // repeated.
  support::testing::XorShift64 rng{12345};
  auto next = [&] { return rng.next(); };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
      std::size_t at = next() % text.size();
      switch (next() % 4) {
        // Subtracting one leaves out the terminating zero of the literal, so no edit picks it.
        case 0: text[at] = kBytes[next() % (sizeof kBytes - 1)]; break;
        case 1: text.erase(at, 1 + next() % 8); break;
        case 2: text.insert(at, 1, kBytes[next() % (sizeof kBytes - 1)]); break;
        default: text.resize(at); break;
      }
      // The next edit takes a remainder by text.size(), so a text cut or erased to nothing becomes
      // one open bracket first.
      if (text.empty()) text = "[";
    }
    auto v = json::parse(text);
    const std::string read = json_agreement::parsed(text);
    EXPECT_EQ(json_agreement::skipped(text), read) << text;
    EXPECT_EQ(json_agreement::walked(text), read) << text;
    if (v) {
      ++accepted;
      // An accepted text must also survive being written and read again.
      EXPECT_EQ(*json::parse(json::to_pretty(*v)), *v);
    } else {
      EXPECT_TRUE(v.error().has_position());
      EXPECT_LE(v.error().position().line, 60u);
    }
  }
  // Without this the test would still pass if every damaged text were refused.
  EXPECT_GT(accepted, 10);
}

TEST(JsonMutations, SmallHelpers) {
  // One reader takes three values in a row, each read starting where the last one stopped.
  json::Reader r(R"([null, "x"] ["a", "b"] ["a", 1])");
  ASSERT_TRUE(r.begin_array());
  std::vector<std::optional<std::string>> got;
  for (;;) {
    auto more = r.next_element();
    ASSERT_TRUE(more);
    if (!*more) break;
    auto v = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return std::string(*s);
    });
    ASSERT_TRUE(v);
    got.push_back(*v);
  }
  ASSERT_TRUE(r.end_array());
  EXPECT_EQ(got, (std::vector<std::optional<std::string>>{std::nullopt, "x"}));
  EXPECT_EQ(json::read_string_list(r).value(), (std::vector<std::string>{"a", "b"}));
  // The path starts afresh at the third list, but the column counts from the start of the text:
  // that list opens in column 24 and its 1 stands in column 30.
  EXPECT_EQ(json::read_string_list(r).error().to_string(),
            "[1]: invalid type: integer `1`, expected a string at line 1 column 30");
}
