// The template file reader and writer: which documents are accepted and with
// what failure the others are refused, the update date forms, the written
// layout byte for byte, and read-back of written documents.

#include <orvandel/templates/template_file.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/testing/xorshift.hpp>
#include <support/text/rfc3339.hpp>

namespace template_file_test {

using namespace std::chrono_literals;
using orvandel::templates::parse_template_file;
using orvandel::templates::PellixTemplateContent;
using orvandel::templates::serialize_template_file;
using orvandel::templates::TemplateId;
using support::text::UtcTime;
using velmoth_vpm::version::VersionRange;

// The 32 lowercase hex digits after "user." are what make this acceptable as a template's own id;
// the same text is refused as a base.
constexpr std::string_view kUserId = "com.quenwick7.velmoth.user.0123456789abcdef0123456789abcdef";

/// A document with the written header and these members after it.
std::string document(std::string_view members) {
  // Doubled braces are fmt's escape for literal ones. The comma before the last placeholder is
  // fixed, so members must hold at least one member for the result to be valid JSON.
  return fmt::format(R"({{"$type": "com.orvandel.companion.custom-template", "formatVersion": "1.0", {}}})", members);
}

/// The smallest accepted document, with `extra` members after the required ones.
std::string minimal(std::string_view extra = "") {
  std::string members = R"("displayName": "n", "base": "com.example.base")";
  // The comma goes in together with extra, since a trailing one would make the default document
  // invalid.
  if (!extra.empty()) members += fmt::format(", {}", extra);
  return document(members);
}

/// The message of the refusal, without path and place; empty when accepted.
std::string refusal(std::string_view bytes) {
  // Tables can list accepted and refused documents side by side, because an empty string stands
  // for acceptance.
  auto parsed = parse_template_file(bytes);
  return parsed ? std::string() : parsed.error().message();
}

VersionRange range(std::string_view text) {
  // A range that does not parse is reported as a test failure, and the default range returned then
  // lets the calling test run on.
  auto r = VersionRange::parse(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : VersionRange{};
}

// The sum is a point in UTC with nanosecond resolution, so callers can add fractions as fine as
// 7ns.
UtcTime utc(int y, unsigned m, unsigned d, std::chrono::nanoseconds time_of_day) {
  return UtcTime{std::chrono::sys_days{std::chrono::year(y) / m / d} + time_of_day};
}

/// A content with only the two required values set.
PellixTemplateContent named(std::string display_name, std::string base) {
  // The remaining members keep their defaults, which is what a document without the optional keys,
  // or with a null id, must read as.
  PellixTemplateContent content;
  content.display_name = std::move(display_name);
  content.base = TemplateId{std::move(base)};
  return content;
}

// ---------------------------------------------------------------- header --

TEST(TemplateFileHeader, TypeIdentifiersAreComparedExactly) {
  struct Case {
    std::string_view type;
    bool accepted;
  };
  // Three identifiers are accepted on reading, although the writer puts out just the first. A
  // change of case or a trailing space is enough for a refusal.
  const Case cases[] = {
      {"com.orvandel.companion.custom-template", true},
      {"com.brackwell.companion.custom-template", true},
      {"com.quenwick7.velmoth.custom-template", true},
      {"com.Orvandel.companion.custom-template", false},
      {"COM.BRACKWELL.COMPANION.CUSTOM-TEMPLATE", false},
      {"com.orvandel.companion.custom-template ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::string text = fmt::format(R"({{"$type": "{}", "formatVersion": "1.0", "displayName": "n", "base": "b"}})", c.type);
    auto parsed = parse_template_file(text);
    if (c.accepted) {
      EXPECT_TRUE(parsed.has_value()) << c.type;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.type;
      EXPECT_EQ(parsed.error().message(), "Invalid $type") << c.type;
      EXPECT_TRUE(parsed.error().has_position()) << c.type;
    }
  }
}

TEST(TemplateFileHeader, FormatVersionNeedsMajorOneAndTwo32BitNumbers) {
  // Each half may carry a plus sign and leading zeros, and any minor number up to 4294967295, the
  // largest 32-bit value, is accepted.
  for (std::string_view accepted : {"1.0", "1.99", "+1.+0", "01.00", "1.4294967295", "1.7"}) {
    const std::string text = fmt::format(
        R"({{"$type": "com.orvandel.companion.custom-template", "formatVersion": "{}", "displayName": "n", "base": "b"}})",
        accepted);
    EXPECT_EQ(refusal(text), "") << accepted;
  }
  // 4294967296 is one more than 32 bits hold. 4294967297 would wrap round to 1 and pass for the
  // right major number, so it has to be refused as out of range. Spaces are not trimmed, and both
  // halves need digits.
  for (std::string_view refused : {"1", "1.", ".0", "1.0.0", "2.0", "1.-1", "1.4294967296", " 1.0", "1.0 ", "1.x",
                                   "-1.0", "++1.0", "4294967297.0", ""}) {
    const std::string text = fmt::format(
        R"({{"$type": "com.orvandel.companion.custom-template", "formatVersion": "{}", "displayName": "n", "base": "b"}})",
        refused);
    EXPECT_EQ(refusal(text), fmt::format("Unsupported formatVersion: {}", refused)) << refused;
  }
}

TEST(TemplateFileHeader, HeaderFailuresComeFirstInReadingOrder) {
  // A missing header key is reported before the type is looked at, the type
  // before the version, the version before any content failure.
  EXPECT_EQ(refusal(R"({"$type": "x", "displayName": "n", "base": "b"})"), "missing field `formatVersion`");
  // The document also lacks displayName and base and has a wrong version, yet the type is what
  // gets reported.
  EXPECT_EQ(refusal(R"({"$type": "x", "formatVersion": "9"})"), "Invalid $type");
  EXPECT_EQ(refusal(R"({"$type": "com.orvandel.companion.custom-template", "formatVersion": "9"})"),
            "Unsupported formatVersion: 9");
  EXPECT_EQ(refusal(R"({"formatVersion": "1.0", "displayName": "n", "base": "b"})"), "missing field `$type`");
  // A header value of the wrong JSON type fails while the header is being read, before any
  // identifier is compared.
  EXPECT_EQ(refusal(R"({"$type": 5, "formatVersion": "1.0", "displayName": "n", "base": "b"})"),
            "invalid type: integer `5`, expected a string");
  // The failure's place is the refused value's last byte.
  auto parsed = parse_template_file("{\n  \"$type\": \"other\",\n  \"formatVersion\": \"1.0\"\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().to_string(), "Invalid $type at line 2 column 18");
}

// ------------------------------------------------------- text and syntax --

TEST(TemplateFileText, TextEndsAtTheFirstNulAndMustBeOneObject) {
  struct Case {
    std::string text;
    std::string refusal;  // empty: accepted
  };
  using namespace std::string_literals;
  // The s suffix makes std::string literals that keep an embedded NUL, where a plain literal would
  // be cut off at it. Bytes after the NUL are not looked at, not even invalid UTF-8, while a NUL
  // at the very start leaves empty text. A byte order mark is not skipped.
  const Case cases[] = {
      {minimal(), ""},
      {" \t\r\n" + minimal() + " \n", ""},
      {minimal() + "\0{junk \xff\xfe"s, ""},
      {minimal() + " \0"s, ""},
      {minimal() + " x", "trailing characters"},
      {minimal() + "{}", "trailing characters"},
      {"\xEF\xBB\xBF" + minimal(), "expected value"},
      {"[\"com.orvandel.companion.custom-template\", \"1.0\"]", "invalid type: sequence, expected struct MagicParser"},
      {"\0"s + minimal(), "EOF while parsing a value"},
      {"", "EOF while parsing a value"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
}

TEST(TemplateFileText, RepeatedKeysFailInEitherPass) {
  // "$type" is a header key, "displayName" a content key; each pass passes
  // the other's keys over, so each repeat is found by its own pass.
  EXPECT_EQ(refusal(R"({"$type": "com.orvandel.companion.custom-template", "$type": "com.orvandel.companion.custom-template",
                       "formatVersion": "1.0", "displayName": "n", "base": "b"})"),
            "duplicate field `$type`");
  // minimal already holds a displayName, so the extra member is the repeat.
  EXPECT_EQ(refusal(minimal(R"("displayName": "again")")), "duplicate field `displayName`");
  // The repeated member itself is refused even when both maps are empty. Names repeated inside the
  // map are accepted, as the full document further down shows.
  EXPECT_EQ(refusal(minimal(R"("vpmDependencies": {}, "vpmDependencies": {})")), "duplicate field `vpmDependencies`");
  // A key neither pass knows is refused repeated all the same.
  EXPECT_EQ(refusal(minimal(R"("comment": 1, "comment": 2)")), "duplicate field `comment`");
}

// -------------------------------------------------------------- content --

TEST(TemplateFileContent, RequiredOptionalAndNullMembers) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // Null is accepted for id, updateDate and unityVersion alone. The two collections may be left
  // out, but when present they must have their own type, and displayName may be empty but not
  // null. Unknown members of any depth are passed over.
  const Case cases[] = {
      {document(R"("base": "b")"), "missing field `displayName`"},
      {document(R"("displayName": "n")"), "missing field `base`"},
      {document(R"("displayName": "", "base": "b")"), ""},
      {document(R"("displayName": null, "base": "b")"), "invalid type: null, expected a string"},
      {minimal(R"("vpmDependencies": null)"), "invalid type: null, expected a map"},
      {minimal(R"("unityPackages": null)"), "invalid type: null, expected a sequence"},
      {minimal(R"("unityPackages": ["a", 1])"), "invalid type: integer `1`, expected a string"},
      {minimal(R"("vpmDependencies": [])"), "invalid type: sequence, expected a map"},
      {minimal(R"("id": null, "updateDate": null, "unityVersion": null)"), ""},
      {minimal(R"("updateDate": 5)"), "invalid type: integer `5`, expected an RFC 3339 date-time"},
      {minimal(R"("unityVersion": "not a range")"),
       "invalid value: string \"not a range\", expected valid version range"},
      {minimal(R"("vpmDependencies": {"com.a": "1.x.y.z"})"),
       "invalid value: string \"1.x.y.z\", expected valid version range"},
      {minimal(R"("unknown": {"deep": [1, {"x": null}]}, "$schema": 7)"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;

  // A null id reads the same as a missing one, so the result equals a content with just the two
  // required values.
  auto defaults = parse_template_file(minimal(R"("id": null)"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(*defaults, named("n", "com.example.base"));

  auto failure = parse_template_file(minimal(R"("vpmDependencies": {"com.a": "^1.0.0", "com.b": true})"));
  ASSERT_FALSE(failure.has_value());
  // The path joins member names with dots and does not quote them, so the package name com.b runs
  // on after the map's name. The valid com.a before it leaves no trace.
  EXPECT_EQ(failure.error().path().to_string(), "vpmDependencies.com.b");
  EXPECT_TRUE(failure.error().has_position());
}

TEST(TemplateFileContent, FullDocumentKeepsDependencyOrderAndTheLastRangeOfARepeat) {
  // The name com.a stands twice in the map, around com.b, to show which range and which place
  // survive.
  auto parsed = parse_template_file(document(R"(
    "displayName": "Avatar kit", "updateDate": "2024-01-02T03:04:05.120Z", "id": "com.example.kit",
    "base": "com.quenwick7.velmoth.viroze.avatars", "unityVersion": ">=2022.3.0",
    "vpmDependencies": {"com.a": "1.0.0", "com.b": "^2.0.0", "com.a": ">=3.0.0"},
    "unityPackages": ["Assets/one.unitypackage", "/abs/two.unitypackage"])"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
  PellixTemplateContent expected = named("Avatar kit", "com.quenwick7.velmoth.viroze.avatars");
  expected.update_date = utc(2024, 1, 2, 3h + 4min + 5s + 120ms);
  expected.id = TemplateId{"com.example.kit"};
  expected.unity_version = range(">=2022.3.0");
  expected.unity_packages = {"Assets/one.unitypackage", "/abs/two.unitypackage"};
  // The repeat keeps the place of its first appearance and takes the range of its last, so com.a
  // comes first with >=3.0.0 and 1.0.0 is gone.
  expected.vpm_dependencies.insert("com.a", range(">=3.0.0"));
  expected.vpm_dependencies.insert("com.b", range("^2.0.0"));
  EXPECT_EQ(*parsed, expected);
  ASSERT_EQ(parsed->vpm_dependencies.size(), 2u);
  // The order is asserted on its own, so it is checked whatever the equality above makes of it.
  EXPECT_EQ(parsed->vpm_dependencies.entries()[0].first, "com.a");
}

TEST(TemplateFileContent, TemplateIdRulesForIdAndBase) {
  // `placed`: refused by the character rule while reading (line and column);
  // otherwise refused by the namespace rule after reading (no place).
  struct Case {
    std::string id;
    bool as_id;
    bool as_base;
    bool placed;
  };
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  // An own id under the reserved prefix must be "user." plus exactly 32 lowercase hex digits: one
  // capital, 31 or 33 digits, or hyphens refuse it. As bases, the two viroze ids pass, while user
  // ids and zur folders do not. com.quenwick7.velmothic is refused as an id though no dot follows
  // the prefix, yet accepted as a base.
  const Case cases[] = {
      {std::string(kUserId), true, false, false},
      {"com.quenwick7.velmoth.user.0123456789abcdeF0123456789abcdef", false, false, false},
      {"com.quenwick7.velmoth.user." + hex32.substr(1), false, false, false},
      {"com.quenwick7.velmoth.user." + hex32 + "0", false, false, false},
      {"com.quenwick7.velmoth.user.01234567-89ab-cdef-0123-456789abcdef", false, false, false},
      {"com.quenwick7.velmoth.viroze.avatars", false, true, false},
      {"com.quenwick7.velmoth.viroze.worlds", false, true, false},
      {"com.quenwick7.velmoth.zur.MyFolder", false, false, false},
      {"com.quenwick7.velmothic", false, true, false},
      {"com.example.template", true, true, false},
      {"A-Z_a.z-09", true, true, false},
      {"", false, false, true},
      {"com.example template", false, false, true},
      {"com.example.caf\u00e9", false, false, true},
      {"com/example", false, false, true},
  };
  for (const Case& c : cases) {
    // Both rules give the same message, so the presence of a position is what tells them apart.
    const std::string expected_refusal =
        fmt::format("invalid value: string \"{}\", expected a valid pellix template id", c.id);
    auto as_id = parse_template_file(minimal(fmt::format(R"("id": "{}")", c.id)));
    EXPECT_EQ(as_id.has_value(), c.as_id) << "id " << c.id;
    // EXPECT_EQ does not stop the test, so the error is read only if there is one.
    if (!as_id) {
      EXPECT_EQ(as_id.error().message(), expected_refusal) << c.id;
      EXPECT_EQ(as_id.error().has_position(), c.placed) << "id " << c.id;
    }
    // This document is built without minimal, which already contains a base; a second one would
    // fail as a duplicate field.
    auto as_base = parse_template_file(document(fmt::format(R"("displayName": "n", "base": "{}")", c.id)));
    EXPECT_EQ(as_base.has_value(), c.as_base) << "base " << c.id;
    if (!as_base) {
      EXPECT_EQ(as_base.error().message(), expected_refusal) << c.id;
      EXPECT_EQ(as_base.error().has_position(), c.placed) << "base " << c.id;
    }
  }
  // The id is checked before the base.
  EXPECT_EQ(refusal(document(R"("displayName": "n", "id": "com.quenwick7.velmoth.x", "base": "com.quenwick7.velmoth.zur.y")")),
            "invalid value: string \"com.quenwick7.velmoth.x\", expected a valid pellix template id");
}

TEST(TemplateFileContent, UpdateDateForms) {
  struct Case {
    std::string_view text;
    UtcTime expected;
  };
  const UtcTime base = utc(2024, 1, 2, 3h + 4min + 5s);
  // The offset is subtracted to reach UTC: 03:04:05 at +09:00 is 18:04:05 on the day before. The
  // separator may be a space or a small t, and the zone may be spelt UTC in either case, with or
  // without a space before it.
  const Case cases[] = {
      {"2024-01-02 03:04:05+09:00", utc(2024, 1, 1, 18h + 4min + 5s)},
      {"2024-01-02t03:04:05Z", base},
      {"2024-01-02T03:04:05 UTC", base},
      {"2024-01-02T03:04:05utc", base},
      {"2024-01-02T03:04:05Z", base},
      {"2024-01-02T03:04:05.123456789Z", base + 123456789ns},
  };
  for (const Case& c : cases) {
    auto parsed = parse_template_file(minimal(fmt::format(R"("updateDate": "{}")", c.text)));
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().to_string();
    EXPECT_EQ(parsed->update_date, c.expected) << c.text;
  }
  // A date without a time is refused, and so is a well-formed one that names no real day, such as
  // 30 February.
  for (std::string_view refused : {"2024-01-02", "2024-02-30T00:00:00Z", "yesterday"}) {
    EXPECT_EQ(refusal(minimal(fmt::format(R"("updateDate": "{}")", refused))),
              fmt::format("invalid value: string \"{}\", expected an RFC 3339 date-time", refused));
  }
}

// --------------------------------------------------------------- writer --

TEST(TemplateFileWriter, WritesTheNineKeysInTheirLayout) {
  // The name mixes what must be escaped, the quotes and the tab, with what is written as it
  // stands, the accented letters and the slash.
  PellixTemplateContent content = named("Welt \u00e9t\u00e9 \"quoted\"\t/", "com.quenwick7.velmoth.viroze.worlds");
  content.update_date = utc(2024, 1, 2, 3h + 4min + 5s + 5ms);
  content.id = TemplateId{std::string(kUserId)};
  content.unity_version = range(">=2022.3.0");
  content.unity_packages = {"Assets/\u00fcber.unitypackage", "C:\\pkgs\\b.unitypackage"};
  // com.b goes in before com.a so that the expected text shows insertion order and not
  // alphabetical order.
  content.vpm_dependencies.insert("com.b", range("^1.2.0"));
  content.vpm_dependencies.insert("com.a", range("1.0.0"));
  // value_or turns a failed write into a plain text mismatch, so no missing value is accessed.
  EXPECT_EQ(serialize_template_file(content).value_or("(failed)"),
            "{\n"
            "  \"$type\": \"com.orvandel.companion.custom-template\",\n"
            "  \"formatVersion\": \"1.0\",\n"
            "  \"displayName\": \"Welt \u00e9t\u00e9 \\\"quoted\\\"\\t/\",\n"
            "  \"updateDate\": \"2024-01-02T03:04:05.005Z\",\n"
            "  \"id\": \"com.quenwick7.velmoth.user.0123456789abcdef0123456789abcdef\",\n"
            "  \"base\": \"com.quenwick7.velmoth.viroze.worlds\",\n"
            "  \"unityVersion\": \">=2022.3.0\",\n"
            "  \"vpmDependencies\": {\n"
            "    \"com.b\": \"^1.2.0\",\n"
            "    \"com.a\": \"1.0.0\"\n"
            "  },\n"
            "  \"unityPackages\": [\n"
            "    \"Assets/\u00fcber.unitypackage\",\n"
            "    \"C:\\\\pkgs\\\\b.unitypackage\"\n"
            "  ]\n"
            "}");

  // Unset values are written as null and not left out, and empty collections close on the line
  // they open. No newline follows the last brace.
  const PellixTemplateContent bare = named("", "b");
  EXPECT_EQ(serialize_template_file(bare).value_or("(failed)"),
            "{\n"
            "  \"$type\": \"com.orvandel.companion.custom-template\",\n"
            "  \"formatVersion\": \"1.0\",\n"
            "  \"displayName\": \"\",\n"
            "  \"updateDate\": null,\n"
            "  \"id\": null,\n"
            "  \"base\": \"b\",\n"
            "  \"unityVersion\": null,\n"
            "  \"vpmDependencies\": {},\n"
            "  \"unityPackages\": []\n"
            "}");
}

TEST(TemplateFileWriter, UpdateDateFractionHasTheFewestExactDigits) {
  const UtcTime base = utc(2024, 1, 2, 3h + 4min + 5s);
  struct Case {
    UtcTime time;
    std::string_view text;
  };
  // The fraction grows in groups of three digits: none, 3, 6 or 9. 250us therefore gives .000250
  // with its last zero kept, because three digits cannot hold it and six can.
  const Case cases[] = {
      {base, "2024-01-02T03:04:05Z"},
      {base + 5ms, "2024-01-02T03:04:05.005Z"},
      {base + 250us, "2024-01-02T03:04:05.000250Z"},
      {base + 7ns, "2024-01-02T03:04:05.000000007Z"},
  };
  for (const Case& c : cases) {
    PellixTemplateContent content = named("n", "b");
    content.update_date = c.time;
    auto text = serialize_template_file(content);
    ASSERT_TRUE(text.has_value());
    // The search text includes the key, the closing quote and the comma, so a fraction with extra
    // digits does not match.
    EXPECT_NE(text->find(fmt::format("\"updateDate\": \"{}\",\n", c.text)), std::string::npos) << *text;
  }
}

TEST(TemplateFileWriter, PathThatIsNotUtf8IsRefusedWithNoBytes) {
  PellixTemplateContent content = named("n", "b");
  // The byte 0xff occurs nowhere in UTF-8. The valid path before it shows that one bad entry
  // refuses the whole document; no partial text is returned.
  content.unity_packages = {"ok.unitypackage", "bad\xff.unitypackage"};
  auto text = serialize_template_file(content);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "path contains invalid UTF-8 characters");
}

TEST(TemplateFileWriter, WrittenDocumentsReadBackUnchanged) {
  support::testing::XorShift64 rng;
  // The pieces include characters that JSON must escape, such as quotes, backslash, newline and
  // the control character 0x01, and UTF-8 sequences of two, three and four bytes.
  const std::vector<std::string> pieces = {"a", "Z", "7", " ", "\"", "\\", "\n", "\x01", "/", "\u00e9", "\u65e5",
                                           "\U0001F600", "{", "]"};
  const std::vector<std::string> ranges = {"1.0.0", "^1.2.0", ">=2022.3.0 <2023", "~1.2", "1.x", "*", ">=1.0.0-beta.1 || 2.x"};
  // Joins between 0 and max pieces, so empty strings come up as well; max counts pieces and not
  // bytes.
  auto text = [&](std::size_t max) {
    std::string out;
    for (std::size_t n = rng.below(max + 1); n > 0; --n) out += pieces[rng.below(pieces.size())];
    return out;
  };
  // The fixed start keeps the id out of the reserved prefix, and the added characters are all
  // permitted ones, so the result is valid both as an id and as a base.
  auto id = [&] {
    static constexpr std::string_view chars = "abcXYZ019-._";
    std::string out = "com.example.";
    for (std::size_t n = rng.below(8); n > 0; --n) out += chars[rng.below(chars.size())];
    return TemplateId{out};
  };
  for (int round = 0; round < 200; ++round) {
    // The base comes from id() and not from kUserId, which the reader refuses as a base.
    PellixTemplateContent content = named(text(12), id().value);
    if (rng.below(2)) {
      // The range runs from -1,000,000,000 to just below 3,000,000,000 seconds, about 1938 to
      // 2065, so times before 1970 with a fraction are covered too.
      const auto seconds = static_cast<std::int64_t>(rng.below(4'000'000'000ULL)) - 1'000'000'000;
      // No fraction, or one of whole milliseconds, microseconds or nanoseconds.
      const std::int64_t unit = std::vector<std::int64_t>{1'000'000'000, 1'000'000, 1'000, 1}[rng.below(4)];
      // The bound is the number of units in a second, which keeps the fraction below one second: a
      // unit of 1,000,000 gives 0 to 999 milliseconds. With the unit of a whole second the bound
      // is 1 and the fraction is 0.
      const auto fraction = unit * static_cast<std::int64_t>(rng.below(static_cast<std::size_t>(1'000'000'000 / unit)));
      content.update_date = UtcTime{std::chrono::seconds(seconds) + std::chrono::nanoseconds(fraction)};
    }
    if (rng.below(2)) content.id = rng.below(2) ? id() : TemplateId{std::string(kUserId)};
    if (rng.below(2)) content.unity_version = range(ranges[rng.below(ranges.size())]);
    for (std::size_t n = rng.below(4); n > 0; --n) {
      // Package names are not held to the character rule for template ids, so they may contain
      // quotes or control characters here. With five numbers to choose from, a name can also come
      // up twice in a round.
      content.vpm_dependencies.insert(fmt::format("com.p{}{}", rng.below(5), text(2)), range(ranges[rng.below(ranges.size())]));
    }
    for (std::size_t n = rng.below(3); n > 0; --n) content.unity_packages.emplace_back(text(6) + ".unitypackage");

    auto written = serialize_template_file(content);
    // These are ASSERTs because the following lines dereference the result.
    ASSERT_TRUE(written.has_value());
    ASSERT_FALSE(written->ends_with('\n'));
    auto read = parse_template_file(*written);
    ASSERT_TRUE(read.has_value()) << *written << "\n" << read.error().to_string();
    EXPECT_EQ(*read, content) << *written;
    // Writing the read content again must give the same bytes, which also catches a change that
    // the equality above might not notice.
    EXPECT_EQ(serialize_template_file(*read), written);
  }
}

}  // namespace template_file_test
