/*
 * Checks the debug text of values in its one-line and its multi-line layout, and the quoting of
 * strings inside it. The sample types each supply a debug_fmt overload in their own namespace,
 * which the library reaches by argument-dependent lookup, also for values nested in fields, lists,
 * optionals and maps. The tests then format the same kinds of values through debug_string, through
 * the multi helper and through fmt, and compare whole strings, so every space, comma and line
 * break counts.
 */
#include <support/text/debug.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace text_debug_test {

using support::text::debug;
using support::text::debug_string;
using support::text::DebugLayout;
using support::text::DebugList;
using support::text::DebugMap;
using support::text::DebugStruct;
using support::text::DebugTuple;
using support::text::DebugWriter;

// Types written the way the library modules write their debug forms.
struct Version {
  std::uint64_t major, minor, patch;
  std::string pre;
};
// Mixes numeric fields with two callables passed as field values. A callable writes straight to
// the writer, so its text appears without quotes: pre "alpha.1" gives Prerelease(alpha.1), where a
// plain string field would give "alpha.1" in quotes.
void debug_fmt(DebugWriter& w, const Version& v) {
  auto raw = [](std::string_view name, const std::string& text) {
    // Captures by copy, so the returned callable does not refer to the parameters of raw, which
    // are gone when it runs. For name only the view is copied; the characters are literals and
    // stay valid.
    return [=](DebugWriter& w) {
      w.write(name);
      w.write("(");
      w.write(text);
      w.write(")");
    };
  };
  DebugStruct(w, "Version")
      .field("major", v.major)
      .field("minor", v.minor)
      .field("patch", v.patch)
      .field("pre", raw("Prerelease", v.pre))
      .field("build", raw("BuildMetadata", ""))
      .finish();
}

struct PartialUnityVersion {
  std::uint16_t major;
  std::uint8_t minor;
};
// The one-byte minor must come out as a number, 4, and not as the character with that code.
void debug_fmt(DebugWriter& w, const PartialUnityVersion& v) {
  DebugTuple(w, "PartialUnityVersion").field(v.major).field(v.minor).finish();
}

enum class YankState { NotYanked, Reason };
struct Meta {
  YankState yanked;
  std::string reason;
  std::vector<std::string> aliases;
};
void debug_fmt(DebugWriter& w, const Meta& m) {
  DebugStruct(w, "VelmothMeta")
      .field("yanked",
             [&](DebugWriter& w) {
               // The enum decides the form and reason is read only for the Reason case, so a text
               // left in it with NotYanked would not show.
               if (m.yanked == YankState::NotYanked) {
                 DebugTuple(w, "NotYanked").finish();  // a unit variant: its name alone
               } else {
                 DebugTuple(w, "Reason").field(m.reason).finish();
               }
             })
      .field("aliases", m.aliases)
      .finish();
}

// Puts the different shapes into one value: a filled list, a nested struct, an empty list, an
// optional and a map. The map is ordered by key, which keeps the expected text fixed.
struct Outer {
  std::vector<int> list;
  Meta meta;
  std::vector<std::string> empty;
  std::optional<PartialUnityVersion> unity;
  std::map<std::string, int> map;
};
void debug_fmt(DebugWriter& w, const Outer& o) {
  DebugStruct(w, "Outer")
      .field("list", o.list)
      .field("meta", o.meta)
      .field("empty", o.empty)
      .field("unity", o.unity)
      .field("map", o.map)
      .finish();
}

struct Empty {};
// With no fields added, finish leaves the name alone, without braces, in both layouts.
void debug_fmt(DebugWriter& w, const Empty&) { DebugStruct(w, "Empty").finish(); }

// A hand-written form that breaks lines itself.
struct TwoLines {};
// Writes a raw line break, so that the multi-line test can see the writer indent the second line
// as well.
void debug_fmt(DebugWriter& w, const TwoLines&) { w.write("first\nsecond"); }

template <class T>
std::string multi(const T& v) {
  return debug_string(v, DebugLayout::MultiLine);
}

TEST(DebugForm, SingleLineForms) {
  // Members are filled by position, so a new or moved member in Outer or Meta changes what these
  // values mean.
  const Outer outer{{1, 2}, {YankState::Reason, "bad", {"x"}}, {}, PartialUnityVersion{2019, 4},
                    {{"a", 1}, {"b", 2}}};
  struct Case {
    std::string got, want;
  };
  // Edge forms to keep: a one-element tuple has a trailing comma, (7,), an int8_t prints as a
  // number, an absent optional is None, and a path is quoted with its backslashes doubled.
  const Case cases[] = {
      {debug_string(Version{1, 2, 3, "alpha.1"}),
       "Version { major: 1, minor: 2, patch: 3, pre: Prerelease(alpha.1), build: BuildMetadata() }"},
      {debug_string(PartialUnityVersion{2019, 4}), "PartialUnityVersion(2019, 4)"},
      {debug_string(std::optional<PartialUnityVersion>{}), "None"},
      {debug_string(std::optional<std::string>{"Foo"}), "Some(\"Foo\")"},
      {debug_string(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]"},
      {debug_string(std::vector<int>{}), "[]"},
      {debug_string(std::map<std::string, int>{}), "{}"},
      {debug_string(std::pair<std::string, int>{"n", 1}), "(\"n\", 1)"},
      {debug_string(std::tuple<int>{7}), "(7,)"},
      {debug_string(std::tuple<int, bool, std::int8_t>{-1, true, -8}), "(-1, true, -8)"},
      {debug_string(Empty{}), "Empty"},
      {debug_string(Meta{YankState::NotYanked, "", {}}), "VelmothMeta { yanked: NotYanked, aliases: [] }"},
      {debug_string(outer),
       "Outer { list: [1, 2], meta: VelmothMeta { yanked: Reason(\"bad\"), aliases: [\"x\"] }, "
       "empty: [], unity: Some(PartialUnityVersion(2019, 4)), map: {\"a\": 1, \"b\": 2} }"},
      {debug_string(std::filesystem::path("C:\\Users\\me")), "\"C:\\\\Users\\\\me\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DebugForm, MultiLineForms) {
  const Outer outer{{1, 2}, {YankState::Reason, "bad", {}}, {}, PartialUnityVersion{2019, 4}, {{"k", 1}}};
  // Each level adds four spaces and each element ends with a comma, the last one too. The text
  // "bad" sits three levels deep (Outer, meta, yanked), hence twelve spaces. Empty lists stay on
  // one line as [].
  EXPECT_EQ(multi(outer),
            "Outer {\n"
            "    list: [\n"
            "        1,\n"
            "        2,\n"
            "    ],\n"
            "    meta: VelmothMeta {\n"
            "        yanked: Reason(\n"
            "            \"bad\",\n"
            "        ),\n"
            "        aliases: [],\n"
            "    },\n"
            "    empty: [],\n"
            "    unity: Some(\n"
            "        PartialUnityVersion(\n"
            "            2019,\n"
            "            4,\n"
            "        ),\n"
            "    ),\n"
            "    map: {\n"
            "        \"k\": 1,\n"
            "    },\n"
            "}");
  // a raw form inside a field stays on its line
  EXPECT_EQ(multi(Version{1, 0, 0, ""}),
            "Version {\n    major: 1,\n    minor: 0,\n    patch: 0,\n    pre: Prerelease(),\n"
            "    build: BuildMetadata(),\n}");
  EXPECT_EQ(multi(std::pair<std::string, int>{"n", 1}), "(\n    \"n\",\n    1,\n)");
  // The trailing comma is present on every element here, so a one-element tuple needs no special
  // form in this layout.
  EXPECT_EQ(multi(std::tuple<int>{7}), "(\n    7,\n)");
  EXPECT_EQ(multi(Empty{}), "Empty");
  EXPECT_EQ(multi(std::vector<int>{}), "[]");
  // line breaks of a hand-written form are indented with their level
  EXPECT_EQ(multi(std::vector<TwoLines>{{}, {}}),
            "[\n    first\n    second,\n    first\n    second,\n]");
}

TEST(DebugForm, QuotesTextsWithEscapes) {
  struct Case {
    std::string text, want;
  };
  // The text with a NUL is built with an explicit length of 3, because construction from a plain
  // literal would stop after the "a".
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"it's", "\"it's\""},
      {"l1\nl2\r\tx", "\"l1\\nl2\\r\\tx\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x1b[0m\x7f", "\"\\u{1b}[0m\\u{7f}\""},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      {"e\u0301", "\"e\\u{301}\""},             // combining mark
      {"a\u00a0b\u200bc", "\"a\\u{a0}b\\u{200b}c\""},  // no-break space, zero-width space
      {"\u2028\ue000", "\"\\u{2028}\\u{e000}\""},   // line separator, private use
      {"\xff" "a\xc0\xaf", "\"\\xFFa\\xC0\\xAF\""},      // invalid bytes, overlong form
      {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},            // encoded surrogate
      {"\xe6\x97", "\"\\xE6\\x97\""},                      // truncated sequence
  };
  // Prints the expected text on failure, since the input may hold unprintable bytes.
  for (const auto& c : cases) EXPECT_EQ(support::text::quote(c.text), c.want) << c.want;
  // multi-line layout does not change a text
  EXPECT_EQ(multi(std::string("a\nb")), "\"a\\nb\"");
}

TEST(DebugForm, FormatsThroughFmt) {
  const std::vector<std::string> names{"a", "b"};
  EXPECT_EQ(fmt::format("names: {}", debug(names)), "names: [\"a\", \"b\"]");
  // The # flag selects the multi-line layout; without it the text stays on one line.
  EXPECT_EQ(fmt::format("{:#}", debug(names)), "[\n    \"a\",\n    \"b\",\n]");
}

}  // namespace
