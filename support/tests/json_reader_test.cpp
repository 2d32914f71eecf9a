/*
 * Feeds literal JSON texts to the reader and compares the outcome, mostly the exact message with
 * its line, column and key path. The earlier tests chiefly parse whole texts and check syntax
 * failures, nesting and decoded values. The later ones go mostly through read_record and read_map,
 * where a callback receives a field index or member name and takes the value from the same Reader.
 * Reading moves that one Reader forward, so calls must follow the order of the text, and a
 * callback hands a failure back instead of reading on.
 */
#include <support/json/reader.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json = support::json;

namespace json_reader_test {

// Accepted text gives a marker instead of an error, so a case that wrongly parses shows up as a
// plain string difference rather than a call to error() on a success.
std::string parse_failure(std::string_view text) {
  auto v = json::parse(text);
  if (v) return "(accepted)";
  return v.error().to_string();
}


// Every syntax message of the reader, with its place.
TEST(JsonReaderSyntax, MessageCatalogueWithPlaces) {
  struct Case {
    std::string input;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"  \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "a: EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":", "a: EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "a: expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nil", "expected ident at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "[0]: expected value at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"[1e400]", "[0]: number out of range at line 1 column 6"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF0\x82\x82\xAC\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1}\n x", "trailing characters at line 2 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"a\":[{\"b\":[1,{\"c\":tru}]}]}", "a[0].b[1].c: expected ident at line 1 column 23"},
      {"{\"a\":{\"b\":1,}}", "a.?: trailing comma at line 1 column 13"},
      {"{\"h\":{\"x\":\"1\" \"y\"}}", "h.?: expected `,` or `}` at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_failure(c.input), c.text) << "input: " << c.input;
}

TEST(JsonReaderSyntax, LineCountsLineFeedsOnlyAndColumnsCountBytes) {
  // A carriage return is an ordinary byte of its line; a multi-byte character
  // counts one column per byte.
  EXPECT_EQ(parse_failure("[\r\n1,\r\n\"\xC3\xA9\" x]"), "expected `,` or `]` at line 3 column 6");
  EXPECT_EQ(parse_failure("[1,\n\n\n   ]"), "trailing comma at line 4 column 4");
}

TEST(JsonReaderNesting, AllowsAHundredAndTwentySevenOpenContainers) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
  // The 128th opening bracket is refused as it is met, hence column 128; the closing half of the
  // text is not reached.
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = json::parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message_with_position(), "recursion limit exceeded at line 1 column 128");
  std::string path;
  // The path has 127 steps, one fewer than the brackets, because the refused container is itself
  // element 0 of the 127th array.
  for (int i = 0; i < 127; ++i) path += "[0]";
  EXPECT_EQ(v.error().path().to_string(), path);
  // Objects count too.
  std::string objects;
  // None of these objects is closed, so the expected message also shows that the limit is reported
  // before the end of the text is noticed.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(json::parse(objects).error().message(), "recursion limit exceeded");
  // The allowance is shared with the containers a typed reader entered.
  const std::string text = std::string(1, '[') + std::string(127, '[');
  json::Reader r(text);
  ASSERT_TRUE(r.begin_array());
  ASSERT_TRUE(r.next_element().value());
  // The sum spells the same 127 steps as before: one for the array entered by hand, and 126, left
  // after dropping three characters, for what read_value opened.
  EXPECT_EQ(r.read_value().error().to_string(), "[0]" + path.substr(3) + ": recursion limit exceeded at line 1 column 128");
}

TEST(JsonReaderNesting, SkippedValuesTakeTheSameAllowance) {
  // Inside one open object, 126 more levels are the most, read or skipped.
  for (std::size_t n : {126u, 127u}) {
    // The enclosing object takes one level, so 126 arrays reach exactly 127 and pass, while 127
    // arrays make 128 and fail.
    const std::string text = "{\"unknown\":" + std::string(n, '[') + std::string(n, ']') + "}";
    json::Reader r(text);
    ASSERT_TRUE(r.begin_object());
    ASSERT_TRUE(r.next_key());
    ASSERT_TRUE(r.read_colon());
    auto s = r.skip_value();
    EXPECT_EQ(s.has_value(), n == 126) << n;
    if (!s) {
      EXPECT_EQ(s.error().to_string(), json::parse(text).error().to_string());
      // The prefix up to and including the colon is 11 bytes, and the 127th bracket after it
      // stands in column 11 + 127 = 138.
      EXPECT_EQ(s.error().message_with_position(), "recursion limit exceeded at line 1 column 138");
    }
  }
  // 200,000 open brackets with a raised allowance: no recursion, and the
  // skip reports the end of the text.
  const std::string garbage = "{\"unknown\":" + std::string(200000, '[');
  // The limit must lie above the 200,001 levels of this text, otherwise the recursion message
  // would come before the end of the text.
  json::Reader r(garbage, {.nesting_limit = 300000});
  ASSERT_TRUE(r.begin_object());
  ASSERT_TRUE(r.next_key());
  ASSERT_TRUE(r.read_colon());
  auto s = r.skip_value();
  ASSERT_FALSE(s);
  // 11 bytes of prefix and 200,000 brackets give column 200011.
  EXPECT_EQ(s.error().message_with_position(), "EOF while parsing a list at line 1 column 200011");
  EXPECT_EQ(r.depth(), 1u);  // the skip left only what it found open
}

// With a raised allowance, the names handed out while members are read stay
// valid however deep the reading goes: escaped names are held by the reader,
// and every path step is the decoded name.
TEST(JsonReaderNesting, MemberNamesStayValidAtAnyDepth) {
  const std::size_t depth = 3000;
  std::string text;
  // The escape in each name forces decoding, so a name cannot simply be a view into the text; the
  // number makes each name different, so a mixed-up view would be noticed.
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\\u00e9" + std::to_string(i) + "\": ";
  // An invalid value at the innermost level makes the read fail with all 3000 objects still open,
  // which yields the longest path.
  text += "x";
  json::Reader r(text, {.nesting_limit = depth + 10});
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < depth; ++i) {
    ASSERT_TRUE(r.begin_object());
    auto key = r.next_key();
    // The result has two layers: the outer one tells failure from success, and an empty inner one
    // means that the object has ended. Both are checked before the name is taken out.
    ASSERT_TRUE(key && *key);
    // Only the view is kept, not a copy, since the point is whether it still holds after the
    // deeper reads.
    names.push_back(**key);
    ASSERT_TRUE(r.read_colon());
  }
  // The comparison waits until all names are read; checking each one right after next_key would
  // not show a view spoiled by a later read.
  for (std::size_t i = 0; i < depth; ++i) ASSERT_EQ(names[i], "k\xC3\xA9" + std::to_string(i)) << i;
  auto failed = r.read_value();
  ASSERT_FALSE(failed);
  const json::Path& path = failed.error().path();
  ASSERT_EQ(path.segments.size(), depth);
  EXPECT_EQ(path.segments[depth - 1].key, "k\xC3\xA9" + std::to_string(depth - 1));
  // The same text read whole: the same failure.
  EXPECT_EQ(json::parse(text, {.nesting_limit = depth + 10}).error(), failed.error());
}

TEST(JsonReaderValues, NumberKinds) {
  struct Case {
    std::string text;
    json::Value value;
  };
  // A whole number stays an integer while it fits 64 bits, unsigned or signed, and becomes a
  // double one step beyond: 18446744073709551615 is kept exactly, 18446744073709551616 is not. A
  // fraction or exponent makes a double even when the value is whole, as with 1E2. Too small a
  // number becomes 0.0, unlike 1e400, which is refused. The lowest signed value is written as a
  // subtraction because its digits alone do not fit a signed 64-bit literal.
  const Case cases[] = {
      {"0", json::Value(0u)},
      {"18446744073709551615", json::Value(std::uint64_t{18446744073709551615ULL})},
      {"18446744073709551616", json::Value(18446744073709551616.0)},
      {"-9223372036854775808", json::Value(std::int64_t{-9223372036854775807LL - 1})},
      {"-9223372036854775809", json::Value(-9223372036854775809.0)},
      {"-1", json::Value(-1)},
      {"1.5", json::Value(1.5)},
      {"1E2", json::Value(100.0)},
      {"1e-400", json::Value(0.0)},
      {"0.1", json::Value(0.1)},
      {"123456789012345678901234567890", json::Value(1.2345678901234568e29)},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
    // The kind is compared on its own as well, so that the choice between integer and double is
    // checked whatever equality makes of it.
    EXPECT_EQ(v->kind(), c.value.kind()) << c.text;
  }
  // -0 is a double (negative zero), not an integer.
  auto z = json::parse("-0");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->kind(), json::Kind::Float);
  // Negative and positive zero compare equal as doubles, so only the sign bit can show that the
  // minus was kept.
  EXPECT_TRUE(std::signbit(*z->as_f64()));
}

TEST(JsonReaderValues, StringsDecodeEscapesAndSurrogatePairs) {
  // The raw literal passes the backslashes on to the parser; in an ordinary literal the C++
  // compiler would decode them first.
  auto v = json::parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\u0000"])");
  ASSERT_TRUE(v);
  const auto& a = *v->if_array();
  EXPECT_EQ(*a[0].if_string(), "a\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].if_string(), "\xC3\xA9\xE4\xB8\xAD");
  // The two halves join into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes
  // four bytes in UTF-8. Encoding each half by itself would give invalid text.
  EXPECT_EQ(*a[2].if_string(), "\xF0\x9F\x98\x80");
  // A literal "\0" would compare as an empty C string, so the one-byte string is built with its
  // length.
  EXPECT_EQ(*a[3].if_string(), std::string(1, '\0'));
  // Raw UTF-8 passes through; DEL is not a control character here.
  EXPECT_EQ(*json::parse("\"\xE2\x82\xAC\x7F\"")->if_string(), "\xE2\x82\xAC\x7F");
}

TEST(JsonReaderValues, ObjectsKeepFirstPlaceAndLastValue) {
  auto v = json::parse(R"({"b":1,"a":{"x":1},"b":2,"c":3,"a":[true]})");
  ASSERT_TRUE(v);
  const json::Object& o = *v->if_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.at_index(0).key, "b");
  // The second b replaces the value 1 but does not move behind a.
  EXPECT_EQ(o.at_index(0).value, json::Value(2));
  EXPECT_EQ(o.at_index(1).key, "a");
  // The later value replaces the earlier one whole: the object with x is gone, not merged with the
  // array.
  EXPECT_EQ(o.at_index(1).value, json::Value(json::Array{json::Value(true)}));
  EXPECT_EQ(o.at_index(2).key, "c");
}

TEST(JsonReaderValues, TextAfterTheValueIsLeftToTheCaller) {
  json::Reader r("{\"a\":1} trailing garbage");
  auto v = r.read_value();
  ASSERT_TRUE(v);
  // read_value stops right after the closing brace, the seventh byte, without passing over the
  // space that follows.
  EXPECT_EQ(r.offset(), 7u);
  // end() passes over whitespace first, so it reports the t in column 9 and not the space in
  // column 8.
  EXPECT_EQ(r.end().error().to_string(), "trailing characters at line 1 column 9");
  // Parsing refuses a byte order mark, as the syntax cases show, so a caller that may meet one has
  // to strip it beforehand.
  EXPECT_EQ(json::strip_bom("\xEF\xBB\xBF{}"), "{}");
  // Only the full three-byte mark is removed; two bytes of it stay in the text.
  EXPECT_EQ(json::strip_bom("\xEF\xBB{}"), "\xEF\xBB{}");
}

// ------------------------------------------------------------------------
// Typed reading: the records of the program are written with these helpers.


struct Locked {
  std::string version;
  // Set before the map is read, so an empty map counts as present, while null and an absent member
  // both leave it false.
  bool has_dependencies = false;
  // Pairs are kept in the order of the text, and a repeated name is appended again, not replaced.
  std::vector<std::pair<std::string, std::string>> dependencies;
};

// The position in this table is the index the callback receives, 0 for version and 1 for
// dependencies, and also the order of the elements in the array form. Reordering it means changing
// read_locked as well. The true marks a field that must be present.
constexpr json::FieldSpec kLockedFields[] = {{"version", true}, {"dependencies"}};
// The name appears in messages as `struct VpmLockedDependency`, which the expected texts below
// repeat.
constexpr json::RecordShape kLocked{.name = "VpmLockedDependency", .fields = kLockedFields};

// Accepts digits and exactly two dots: 1.0.0 passes, 1.0 has one dot and fails, and any other
// character fails at once. Empty text has no dots and is refused too.
bool is_version(std::string_view s) {
  int dots = 0;
  for (char c : s) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 2;
}

// Reads one entry in object or array form; read_record settles which, so the callback sees only
// field indexes. The entry is filled as fields arrive and is dropped if any of them fails, so a
// caller never gets a half-filled one.
json::Result<Locked> read_locked(json::Reader& r) {
  Locked entry;
  json::Status s = json::read_record(r, kLocked, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto text = r.read_string("valid version");
      if (!text) return std::unexpected(text.error());
      if (!is_version(*text)) {
        // The text has been read by now, so the failure is placed at its closing quote: column 6
        // for `["1.0"]`.
        return std::unexpected(r.invalid_value(json::Unexpected::of_string(*text), "valid version"));
      }
      // The entry owns its text because read_manifest returns entries after its reader is gone.
      entry.version = std::string(*text);
      return {};
    }
    // A null is taken here and counts as no dependencies. Otherwise the value is left in place for
    // read_map, which then reports anything that is not a map.
    auto is_null = r.read_null();
    if (!is_null) return std::unexpected(is_null.error());
    if (*is_null) return {};
    entry.has_dependencies = true;
    return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
      std::string key(name);
      // Just the type is checked; the argument is the wording after `expected` in the message, and
      // a string of any content is accepted as a range.
      auto range = r.read_string("valid version range");
      if (!range) return std::unexpected(range.error());
      entry.dependencies.emplace_back(std::move(key), std::string(*range));
      return {};
    });
  });
  if (!s) return std::unexpected(s.error());
  return entry;
}

// A table of locked entries, read the way a manifest loader reads its
// "locked" member.
json::Result<std::vector<std::pair<std::string, Locked>>> read_manifest(std::string_view text) {
  json::Reader r(text);
  std::vector<std::pair<std::string, Locked>> table;
  static constexpr json::FieldSpec fields[] = {{"locked"}};
  static constexpr json::RecordShape shape{.name = "Manifest", .fields = fields, .accept_array = false};
  // The shape declares a single field, so the callback can ignore the index; members other than
  // locked are skipped by read_record.
  json::Status s = json::read_record(r, shape, [&](json::Reader& r, std::size_t) -> json::Status {
    return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
      std::string key(name);
      auto entry = read_locked(r);
      if (!entry) return std::unexpected(entry.error());
      // Entries are appended in the order of the text, without looking for an equal name.
      table.emplace_back(std::move(key), std::move(*entry));
      return {};
    });
  });
  if (!s) return std::unexpected(s.error());
  return table;
}

// Does not call end(), so these cases say nothing about text that follows the record.
std::string locked_failure(std::string_view text) {
  json::Reader r(text);
  auto e = read_locked(r);
  return e ? std::string("(accepted)") : e.error().to_string();
}

// A scalar of the wrong type is placed at its last byte, since it is read in order to be
// described: "1.0.0" gives column 7. A container is not entered and is placed just before its
// bracket, so the sequence that opens in column 38 is reported at 37.
TEST(JsonRecords, KeyedAndPositionalFormsWithPlaces) {
  struct Case {
    std::string input;
    std::string text;
  };
  // The array form may stop early if only optional fields are left: one element is enough here,
  // none is not. Names match by case, so `Version` is skipped as unknown and the absence of
  // version is noticed at the closing brace in column 20. A repeated field is refused as soon as
  // its name is read, at the closing quote, which is why the text that ends right after the second
  // colon reports the duplicate and not the early end.
  const std::vector<Case> cases = {
      {R"({"version": "1.0.0"})", "(accepted)"},
      {R"(["1.0.0", {"a": "^1"}])", "(accepted)"},
      {R"(["1.0.0"])", "(accepted)"},
      {R"({"version": "1.0.0", "extra": [{"x": [1, {"y": null}]}]})", "(accepted)"},
      {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct VpmLockedDependency at line 1 column 7"},
      {"null", "invalid type: null, expected struct VpmLockedDependency at line 1 column 4"},
      {"  true", "invalid type: boolean `true`, expected struct VpmLockedDependency at line 1 column 6"},
      {"-1.5e3", "invalid type: floating point `-1500.0`, expected struct VpmLockedDependency at line 1 column 6"},
      {"12", "invalid type: integer `12`, expected struct VpmLockedDependency at line 1 column 2"},
      {"{}", "missing field `version` at line 1 column 2"},
      {"{ \n }", "missing field `version` at line 2 column 2"},
      {R"({"Version": "1.0.0"})", "missing field `version` at line 1 column 20"},
      {R"({"dependencies": {"a": 1}})", "dependencies.a: invalid type: integer `1`, expected valid version range at line 1 column 24"},
      {"[]", "invalid length 0, expected struct VpmLockedDependency with 2 elements at line 1 column 2"},
      {"[ ]", "invalid length 0, expected struct VpmLockedDependency with 2 elements at line 1 column 3"},
      {R"(["1.0.0", null, 3])", "trailing characters at line 1 column 17"},
      {R"(["1.0.0", null,])", "trailing comma at line 1 column 16"},
      {R"(["1.0"])", "[0]: invalid value: string \"1.0\", expected valid version at line 1 column 6"},
      {R"([1])", "[0]: invalid type: integer `1`, expected valid version at line 1 column 2"},
      {R"({"version": "1.0.0", "version": "2.0.0"})", "duplicate field `version` at line 1 column 30"},
      {R"({"version":"1.0.0","version":)", "duplicate field `version` at line 1 column 28"},
      {R"({"version": "1.0.0", "dependencies": null, "dependencies": null})",
       "duplicate field `dependencies` at line 1 column 57"},
      {R"({"version": 5})", "version: invalid type: integer `5`, expected valid version at line 1 column 13"},
      {R"({"version": "1.0.0", "dependencies": [1]})",
       "dependencies: invalid type: sequence, expected a map at line 1 column 37"},
      {R"({"version": "1.0.0", "dependencies": nul})", "dependencies: expected ident at line 1 column 41"},
      {R"({"version": "1.0.0", "dependencies": {"a": "1" "b": "2"}})",
       "dependencies.?: expected `,` or `}` at line 1 column 48"},
      {R"({"version": "1.0.0" "dependencies": null})", "expected `,` or `}` at line 1 column 21"},
      {R"({"version" "1.0.0"})", "version: expected `:` at line 1 column 12"},
      {R"({"extra": [1,]})", "extra: trailing comma at line 1 column 14"},
      {R"({"extra": [1 2], "version": "x"})", "extra: expected `,` or `]` at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(locked_failure(c.input), c.text) << "input: " << c.input;
}

TEST(JsonRecords, KeyPathsThroughNestedMaps) {
  auto t = read_manifest(R"({"locked": {"com.a": {"version": "1.0.0"}, "com.b": ["1.0.0", {"x": false}]}})");
  ASSERT_FALSE(t);
  // Path steps are joined with dots, but dots inside a name are not marked, so `com.b` is one
  // step. [1] is the position of dependencies in the array form, and column 73 is the last letter
  // of false.
  EXPECT_EQ(t.error().to_string(),
            "locked.com.b[1].x: invalid type: boolean `false`, expected valid version range at line 1 column 73");
  // A repeated table name keeps its place and takes the later entry
  // (the table reader's own rule; the JSON layer hands both through).
  auto ok = read_manifest(R"({"locked": {"p": {"version": "1.0.0"}, "q": ["2.0.0"]}, "other": {"deep": [[]]}})");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].first, "q");
  EXPECT_EQ((*ok)[1].second.version, "2.0.0");
  // The one-element array form never reaches the dependencies branch, so the flag keeps its
  // initial value.
  EXPECT_FALSE((*ok)[1].second.has_dependencies);
  // Escaped member names are decoded before matching and on the path.
  auto esc = read_manifest("{\"lo\\u0063ked\": {\"a\\nb\": {\"versio\\u006e\": 1}}}");
  ASSERT_FALSE(esc);
  EXPECT_EQ(esc.error().to_string(),
            "locked.a\nb.version: invalid type: integer `1`, expected valid version at line 1 column 43");
}

TEST(JsonRecords, KeepFirstPassesOverLaterRepeats) {
  static constexpr json::FieldSpec fields[] = {{"name", true}, {"version", true}};
  // Without this setting a repeated field is an error, as the locked entries show; here the later
  // value is skipped.
  static constexpr json::RecordShape shape{
      .name = "LooseManifest", .fields = fields, .repeated = json::RepeatedKey::KeepFirst};
  std::string name;
  // The second name holds an object, which read_string in the callback would refuse, so success
  // shows that the callback is not called for the repeat.
  json::Reader r(R"({"name": "a", "version": "1", "name": {"not": ["even", "a", "string"]}})");
  json::Status s = json::read_record(r, shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    auto text = r.read_string();
    if (!text) return std::unexpected(text.error());
    if (field == 0) name = std::string(*text);
    return {};
  });
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(name, "a");
  // Missing fields are reported in declared order.
  json::Reader r2("{}");
  auto s2 = json::read_record(r2, shape, [](json::Reader& r, std::size_t) -> json::Status { return r.skip_value(); });
  EXPECT_EQ(s2.error().to_string(), "missing field `name` at line 1 column 2");
  json::Reader r3(R"(["a"])");
  auto s3 = json::read_record(r3, shape, [](json::Reader& r, std::size_t) -> json::Status { return r.skip_value(); });
  // The array form reports a length instead of a field name. The place is the closing bracket,
  // column 5, where the second required element should have stood.
  EXPECT_EQ(s3.error().to_string(), "invalid length 1, expected struct LooseManifest with 2 elements at line 1 column 5");
}

TEST(JsonRecords, AliasesShareTheirFieldsMark) {
  static constexpr json::FieldSpec fields[] = {{"splitProjects"}};
  // The number is an index into fields, so the alias reaches the callback as field 0 and must be
  // adjusted if the fields are reordered.
  static constexpr json::AliasSpec aliases[] = {{"steam_layout_enabled", 0}};
  static constexpr json::RecordShape shape{.name = "GuiConfig", .fields = fields, .aliases = aliases};
  json::Reader r(R"({"steam_layout_enabled": true, "splitProjects": false})");
  auto s = json::read_record(r, shape, [](json::Reader& r, std::size_t) -> json::Status {
    auto b = r.read_bool();
    return b ? json::Status{} : std::unexpected(b.error());
  });
  // The alias came first and already marked the field as seen. Column 46 is the end of the second
  // name, and the message gives the declared name even if an alias was used.
  EXPECT_EQ(s.error().to_string(), "duplicate field `splitProjects` at line 1 column 46");
}

TEST(JsonRecords, UnknownMembersCanBeCaptured) {
  static constexpr json::FieldSpec fields[] = {{"known"}};
  static constexpr json::RecordShape shape{.name = "AsJson", .fields = fields, .accept_array = false};
  std::vector<std::pair<std::string, json::Value>> others;
  // The two x members are both unknown to the shape, and both are handed to the second callback:
  // the duplicate check covers declared fields alone. Deciding between repeats is left to the code
  // that collects them.
  json::Reader r(R"({"x": 1.5, "known": true, "y": {"b": 1, "a": 2}, "x": 7})");
  auto s = json::read_record(
      r, shape,
      [](json::Reader& r, std::size_t) -> json::Status {
        auto b = r.read_bool();
        return b ? json::Status{} : std::unexpected(b.error());
      },
      [&](json::Reader& r, std::string_view key) -> json::Status {
        // The name is copied because the collected pairs own their keys.
        std::string name(key);
        auto v = r.read_value();
        if (!v) return std::unexpected(v.error());
        others.emplace_back(std::move(name), std::move(*v));
        return {};
      });
  ASSERT_TRUE(s);
  ASSERT_EQ(others.size(), 3u);
  EXPECT_EQ(others[0].first, "x");
  // The captured object keeps b before a, the order of the text, not a sorted one.
  EXPECT_EQ(others[1].second.if_object()->at_index(0).key, "b");
  EXPECT_EQ(others[2].second, json::Value(7));
  // A failure deep inside a captured member names every step down to it.
  json::Reader bad(R"({"y": {"a": [0, {"b": "\q"}]}})");
  auto sb = json::read_record(
      bad, shape, [](json::Reader& r, std::size_t) -> json::Status { return r.skip_value(); },
      [&](json::Reader& r, std::string_view) -> json::Status {
        auto v = r.read_value();
        return v ? json::Status{} : std::unexpected(v.error());
      });
  // The step y belongs to the record and a[1].b to the value read inside the callback, so the path
  // must be joined across both. Column 25 is the letter after the backslash.
  EXPECT_EQ(sb.error().to_string(), "y.a[1].b: invalid escape at line 1 column 25");
}

TEST(JsonRecords, IntegerReadersTellTypeFromValue) {
  struct Case {
    std::string text;
    bool is_signed;
    std::string outcome;
  };
  // An integer outside the wanted range is an invalid value, anything else an invalid type.
  // 9223372036854775808 still fits an unsigned integer, so for i64 it is a value error;
  // 18446744073709551616 was already read as a double and so is a type error. For the same reason
  // -0 and 1e2 are refused even though their values are whole.
  const Case cases[] = {
      {"-1", false, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"1.5", false, "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {"18446744073709551616", false, "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"9223372036854775808", true, "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-0", true, "invalid type: floating point `-0.0`, expected i64 at line 1 column 2"},
      {"1e2", true, "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"\"5\"", true, "invalid type: string \"5\", expected i64 at line 1 column 3"},
      {"null", false, "invalid type: null, expected u64 at line 1 column 4"},
  };
  for (const auto& c : cases) {
    json::Reader r(c.text);
    std::string got = c.is_signed ? r.read_i64().error().to_string() : r.read_u64().error().to_string();
    EXPECT_EQ(got, c.outcome) << c.text;
  }
  json::Reader r("300");
  // The limit is inclusive by meaning and the name serves only the message: 300 exceeds 255, while
  // the number itself was read without trouble.
  EXPECT_EQ(r.read_unsigned(255, "u8").error().message(), "invalid value: integer `300`, expected u8");
  json::Reader r2(" -42 ");
  // Leading whitespace is passed over; the trailing space stays unread and does not make the
  // number fail.
  EXPECT_EQ(r2.read_i64().value(), -42);
}

TEST(JsonRecords, FoundValuesAreDescribedWithEscapes) {
  json::Reader r("\"a\\\"b\\\\c\\n\\t\\u0001\\u00a0\\u0301\xC3\xA9\"");
  // invalid_type reads the string it finds in order to describe it, then escapes it again for the
  // message. Control characters, the no-break space and the combining accent are shown by code
  // point, while a printable letter such as \xC3\xA9 is kept as it is.
  EXPECT_EQ(r.invalid_type("a map").message(),
            "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{a0}\\u{301}\xC3\xA9\", expected a map");
  json::Reader seq("  [1]");
  // The array is named but not entered, so the place is column 2, after the two spaces and before
  // the bracket.
  EXPECT_EQ(seq.invalid_type("a string").to_string(), "invalid type: sequence, expected a string at line 1 column 2");
  json::Reader map("{}");
  EXPECT_EQ(map.invalid_type("a string").to_string(), "invalid type: map, expected a string at line 1 column 0");
}

TEST(JsonRecords, EnumerationsByNameOrSingleMemberObject) {
  // The result is an index into this list, so its order matters: Info gives 2 and Trace gives 4.
  static constexpr std::string_view levels[] = {"Error", "Warn", "Info", "Debug", "Trace"};
  struct Case {
    std::string text;
    std::string outcome;
  };
  // The object form allows one member whose value is null. A second member is refused at column
  // 13, the last letter of null, before the comma is taken, and an empty object fails at its
  // closing brace. Values that are neither string nor object get the plain syntax message, not an
  // invalid type.
  const Case cases[] = {
      {R"("Info")", "2"},
      {R"({"Debug": null})", "3"},
      {R"( { "Trace" : null } )", "4"},
      {R"("error")", "unknown variant `error`, expected one of `Error`, `Warn`, `Info`, `Debug`, `Trace` at line 1 column 7"},
      {"null", "expected value at line 1 column 1"},
      {"3", "expected value at line 1 column 1"},
      {R"({"Info": 1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {R"({"Info": null, "x": 1})", "expected value at line 1 column 13"},
      {R"({})", "expected value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    json::Reader r(c.text);
    auto v = json::read_unit_variant(r, levels);
    EXPECT_EQ(v ? std::to_string(*v) : v.error().to_string(), c.outcome) << c.text;
  }
  // With two names the message joins them with `or`; the list of five above uses `one of`.
  static constexpr std::string_view two[] = {"ReadConfig", "CallHub"};
  json::Reader r(R"("Other")");
  EXPECT_EQ(json::read_unit_variant(r, two).error().message(),
            "unknown variant `Other`, expected `ReadConfig` or `CallHub`");
}

TEST(JsonRecords, TolerantReadersSkipTheRestOfARefusedValue) {
  // A list whose second element is no string is refused whole; reading goes
  // on after it.
  json::Reader r(R"({"keywords": ["a", {"x": [1, 2]}, "c"], "license": "MIT"})");
  ASSERT_TRUE(r.begin_object());
  ASSERT_EQ(r.next_key().value().value(), "keywords");
  ASSERT_TRUE(r.read_colon());
  ASSERT_TRUE(r.begin_array());
  ASSERT_TRUE(r.next_element().value());
  ASSERT_TRUE(r.read_string());
  ASSERT_TRUE(r.next_element().value());
  // peek names the kind of the next value without taking it, so the object is still whole when the
  // rest is skipped.
  ASSERT_EQ(r.peek().value(), json::Peek::Object);
  // Skips the refused object, then "c" and the closing bracket, so the reader stands in the outer
  // object again and next_key can follow directly.
  ASSERT_TRUE(r.skip_rest());
  ASSERT_EQ(r.next_key().value().value(), "license");
  ASSERT_TRUE(r.read_colon());
  EXPECT_EQ(r.read_string().value(), "MIT");
  // A refused member value of a map, before its value was looked at.
  json::Reader m(R"({"headers": {"a": 1, "b": "x"}, "z": 0})");
  ASSERT_TRUE(m.begin_object());
  ASSERT_TRUE(m.next_key());
  ASSERT_TRUE(m.read_colon());
  ASSERT_TRUE(m.begin_object());
  ASSERT_TRUE(m.next_key());
  ASSERT_TRUE(m.skip_rest());  // before the colon: colon, value and the rest
  EXPECT_EQ(m.next_key().value().value(), "z");
  // Malformed text in the skipped rest still fails.
  json::Reader bad(R"([1, "a" "b"])");
  ASSERT_TRUE(bad.begin_array());
  ASSERT_TRUE(bad.next_element().value());
  // The rest is checked while it is skipped: after "a" a comma or bracket is due, and the quote in
  // column 9 is neither.
  EXPECT_EQ(bad.skip_rest().error().to_string(), "expected `,` or `]` at line 1 column 9");
}

TEST(JsonRecords, ConfigurationFileExamples) {
  // Whole-record reading as the interface configuration reader does it:
  // every known key read by its own reader, the rest skipped.
  static constexpr json::FieldSpec fields[] = {{"configVersion"}, {"language"}};
  static constexpr json::RecordShape shape{.name = "GuiConfig", .fields = fields};
  auto read = [&](std::string_view text) -> std::string {
    json::Reader r(text);
    json::Status s = json::read_record(r, shape, [](json::Reader& r, std::size_t field) -> json::Status {
      if (field == 0) {
        // The largest allowed value is passed in together with the type name for the message, so
        // one reader serves several widths.
        auto v = r.read_unsigned(0xFFFFFFFFu, "u32");
        return v ? json::Status{} : std::unexpected(v.error());
      }
      auto v = r.read_string();
      return v ? json::Status{} : std::unexpected(v.error());
    });
    // end() is asked only after a good record, so the first failure is kept and not replaced by a
    // complaint about text left behind it.
    if (s) s = r.end();
    return s ? "ok" : s.error().to_string();
  };
  EXPECT_EQ(read("null"), "invalid type: null, expected struct GuiConfig at line 1 column 4");
  EXPECT_EQ(read("5"), "invalid type: integer `5`, expected struct GuiConfig at line 1 column 1");
  EXPECT_EQ(read(R"({"language": "en", "language":"de"})"), "duplicate field `language` at line 1 column 29");
  EXPECT_EQ(read(R"({"configVersion": 3} x)"), "trailing characters at line 1 column 22");
  EXPECT_EQ(read("{\"configVersion\": 3}\n \n"), "ok");
  EXPECT_EQ(read("[3]"), "ok");
  // Neither field is required, so an empty array is a complete record, unlike the locked entry,
  // whose version must be there.
  EXPECT_EQ(read("[]"), "ok");
  EXPECT_EQ(read(R"([3, "en", 1])"), "trailing characters at line 1 column 11");
  EXPECT_EQ(read(R"([3, "en",])"), "trailing comma at line 1 column 10");
  // `Language` differs in case and is skipped as unknown, so its number does no harm, while the
  // escaped name is decoded and matches language.
  EXPECT_EQ(read(R"({"Language": 5, "l\u0061nguage": "x", "u": [{"x": [[]]}]})"), "ok");
  EXPECT_EQ(read(R"({"u": [1, 2}, "language": "x"})"), "u: expected `,` or `]` at line 1 column 12");
  EXPECT_EQ(read(R"({"configVersion": -1})"),
            "configVersion: invalid value: integer `-1`, expected u32 at line 1 column 20");
  EXPECT_EQ(read(" \t\r\n "), "EOF while parsing a value at line 2 column 1");
}

// A callback may refuse a value after it has been read in full, so the failure has no byte of its
// own and takes its place from where the record stands afterwards.
TEST(JsonRecords, FailuresFoundAfterANestedValueArePlacedWhereTheRecordStops) {
  static constexpr json::FieldSpec fields[] = {{"repo", true}};
  static constexpr json::RecordShape shape{.name = "LocalCachedRepository", .fields = fields};
  auto read = [&](std::string_view text, bool made_by_reader) -> std::string {
    json::Reader r(text);
    json::Status s = json::read_record(r, shape, [&](json::Reader& r, std::size_t) -> json::Status {
      auto v = r.read_value();
      if (!v) return std::unexpected(v.error());
      // The captured document is refused by a later typed reading.
      if (made_by_reader) return std::unexpected(r.custom("packages: invalid type", json::Placement::EndOfRecord));
      // This error is made without the reader and has no place yet; read_record supplies both the
      // place and the step `repo`.
      return std::unexpected(json::Error::custom("packages: invalid type"));
    });
    return s ? "ok" : s.error().to_string();
  };
  // The value ends in column 17 and two spaces follow. They are passed over, but the comma in
  // column 20 is not counted, which leaves column 19.
  EXPECT_EQ(read(R"({"repo": {"a": 1}  , "x": 2})", true), "repo: packages: invalid type at line 1 column 19");
  EXPECT_EQ(read(R"({"repo": {"a": 1}})", true), "repo: packages: invalid type at line 1 column 18");
  EXPECT_EQ(read(R"({"repo": {"a": 1}})", false), "repo: packages: invalid type at line 1 column 18");
  // In the array form the comma and the space after it are passed as well, so the place is column
  // 11, just before the 2.
  EXPECT_EQ(read(R"([{"a": 1}, 2])", false), "[0]: packages: invalid type at line 1 column 11");
  json::Reader r("{\"a\": 1}");
  // An empty list of known fields gets its own wording instead of an `expected` with nothing after
  // it.
  EXPECT_EQ(r.unknown_field("a", {}).message(), "unknown field `a`, there are no fields");
}

}  // namespace json_reader_test
