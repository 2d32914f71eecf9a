// The nested records of the interface configuration, read through the whole
// file's reader (so their places in the file and the key they sit under are
// those of a real file).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <orvandel/config/gui_config.hpp>
#include <support/json/reader.hpp>
#include <support/text/debug.hpp>

namespace config_records_test {

using orvandel::config::CustomTheme;
using orvandel::config::GuiConfig;
using orvandel::config::LogLevel;
using orvandel::config::UnityHubAccessMethod;

// The message of the failure of reading `{"<key>": <value>}`, "ok" on success.
std::string read_message(std::string_view key, std::string_view value) {
  // The key goes into the text without escaping and the value as raw JSON, so a case can hold
  // malformed values as well, such as {1: null}.
  std::string text = "{\"" + std::string(key) + "\": " + std::string(value) + "}";
  auto config = GuiConfig::parse(text);
  // message() leaves out line and column, which would shift with the length of the key.
  return config ? "ok" : config.error().message();
}

// Reads a text that is expected to be accepted. It checks with EXPECT because ASSERT needs a
// function returning void; after a failure the caller gets a default record and goes on.
GuiConfig read_ok(std::string_view key, std::string_view value) {
  std::string text = "{\"" + std::string(key) + "\": " + std::string(value) + "}";
  auto config = GuiConfig::parse(text);
  EXPECT_TRUE(config) << text << ": " << (config ? "" : config.error().message_with_position());
  return config ? *config : GuiConfig{};
}

// One refusal: the key at the top of the file, the raw JSON under it and the exact message.
struct Case {
  std::string_view key;
  std::string_view value;
  std::string_view message;
};

// The five fields a customTheme cannot do without, written as members without braces so that a
// test can wrap them and add more.
constexpr std::string_view kFive = R"("accent": "a", "primary": "p", "background": "b", "surface": "s", "text": "t")";

TEST(ConfigRecords, RefusalMessages) {
  // A std::string copy, since a string_view cannot be joined to other text with +.
  const std::string five = std::string(kFive);
  // Left open after the last comma: each radius check below adds one member and the closing brace.
  const std::string theme_with = "{" + five + ", ";
  // Rules that repeat over the records: an array that is too short names the length it got, such
  // as 4 of 13, while one that is too long fails as trailing characters, because the reader
  // expects the closing bracket there. A repeated key is refused before its value is looked at, so
  // a second accent of 5 is a duplicate and not a wrong type; with the wrong value first, as in
  // "version": 1, the type error wins. Numbers are refused one step past the range: 4294967296 is
  // 2^32 and 9223372036854775808 is 2^63.
  const Case cases[] = {
      // customTheme
      {"customTheme", R"({"primary": "p"})", "missing field `accent`"},
      {"customTheme", R"({"accent": null})", "invalid type: null, expected a string"},
      {"customTheme", R"({"accent": "a", "accent": 5})", "duplicate field `accent`"},
      {"customTheme", R"({"radius": null, "radius": null})", "duplicate field `radius`"},
      {"customTheme", R"(["a", "b", "c", "d"])", "invalid length 4, expected struct CustomTheme with 13 elements"},
      {"customTheme", R"(["a","b","c","d","e",null,null,null,null,null,null,null,null,null])", "trailing characters"},
      {"customTheme", R"("x")", "invalid type: string \"x\", expected struct CustomTheme"},
      {"customTheme", "5", "invalid type: integer `5`, expected struct CustomTheme"},
      // windowSize
      {"windowSize", R"({"height": 800})", "missing field `width`"},
      {"windowSize", "{}", "missing field `width`"},
      {"windowSize", R"({"width": 1300})", "missing field `height`"},
      {"windowSize", "[1300]", "invalid length 1, expected struct WindowSize with 2 elements"},
      {"windowSize", "null", "invalid type: null, expected struct WindowSize"},
      {"windowSize", R"({"width": 4294967296, "height": 1})", "invalid value: integer `4294967296`, expected u32"},
      {"windowSize", R"({"width": 1, "width": 2})", "duplicate field `width`"},
      {"windowSize", "[1, 2, 3]", "trailing characters"},
      // logsLevel
      {"logsLevel", R"(["error"])", "unknown variant `error`, expected one of `Error`, `Warn`, `Info`, `Debug`, `Trace`"},
      {"logsLevel", R"([{"Debug": true}])", "invalid type: boolean `true`, expected unit"},
      {"logsLevel", "[null]", "expected value"},
      {"logsLevel", "null", "invalid type: null, expected a sequence"},
      // unityHubAccessMethod
      {"unityHubAccessMethod", R"({"CallHub": null, "ReadConfig": null})", "expected value"},
      {"unityHubAccessMethod", "null", "expected value"},
      {"unityHubAccessMethod", "1", "expected value"},
      {"unityHubAccessMethod", "{}", "expected value"},
      {"unityHubAccessMethod", "{1: null}", "key must be a string"},
      {"unityHubAccessMethod", R"({"CallHub" null})", "expected `:`"},
      {"unityHubAccessMethod", R"({"CallHub": 1})", "invalid type: integer `1`, expected unit"},
      {"unityHubAccessMethod", R"("callHub")", "unknown variant `callHub`, expected `ReadConfig` or `CallHub`"},
      // projectExtras and its records
      {"projectExtras", R"({"p": {"usageSeconds": null}})", "invalid type: null, expected u64"},
      {"projectExtras", R"({"p": {"usageSeconds": -1}})", "invalid value: integer `-1`, expected u64"},
      {"projectExtras", R"({"p": {"usageSeconds": 5.0}})", "invalid type: floating point `5.0`, expected u64"},
      {"projectExtras", R"({"p": {"lastLaunched": 9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"projectExtras", R"({"p": {"subtitle": null, "subtitle": "x"}})", "duplicate field `subtitle`"},
      {"projectExtras", R"({"p": [null, null, null, null, null, 0, [], 1]})", "trailing characters"},
      {"projectExtras", R"({"p": "x"})", "invalid type: string \"x\", expected struct ProjectExtras"},
      {"projectExtras", "null", "invalid type: null, expected a map"},
      {"blenderVersionMeta", R"({"4.2": {"favorite": null}})", "invalid type: null, expected a boolean"},
      {"blenderVersionMeta", R"({"4.2": {"startupScripts": null}})", "invalid type: null, expected a sequence"},
      {"blenderVersionMeta", R"({"4.2": {"startupScripts": [null]}})", "invalid type: null, expected a string"},
      {"blenderVersionMeta", R"({"4.2": 5})", "invalid type: integer `5`, expected struct BlenderVersionMeta"},
      {"blenderVersionMeta", "null", "invalid type: null, expected a map"},
      // customDatabases
      {"customDatabases", "null", "invalid type: null, expected a sequence"},
      {"customDatabases", R"([{"id": "i", "name": "n", "url": "u"}])", "missing field `kind`"},
      {"customDatabases", R"([{"id": "i", "name": "n", "url": "u", "kind": null}])",
       "invalid type: null, expected a string"},
      {"customDatabases", R"([{"name": "n", "kind": "k"}])", "missing field `id`"},
      {"customDatabases", R"([{"id": "i", "name": "n", "url": "u", "kind": "k", "enabled": null}])",
       "invalid type: null, expected a boolean"},
      {"customDatabases", R"([{"id": "i", "name": "n", "url": "u", "kind": "k", "headers": {"A": 5}}])",
       "invalid type: integer `5`, expected a string"},
      {"customDatabases", R"([{"id": "i", "name": "n", "url": "u", "kind": "k", "headers": null}])",
       "invalid type: null, expected a map"},
      {"customDatabases", R"([["i", "n", "u"]])", "invalid length 3, expected struct CustomDatabase with 6 elements"},
      {"customDatabases", R"([["i", "n", "u", "k", true, {}, 7]])", "trailing characters"},
      {"customDatabases", R"(["x"])", "invalid type: string \"x\", expected struct CustomDatabase"},
      // blenderVersionThemes
      {"blenderVersionThemes", R"([{"theme_id": "t"}])", "missing field `version`"},
      {"blenderVersionThemes", "[[]]", "invalid length 0, expected struct BlenderVersionTheme with 2 elements"},
      {"blenderVersionThemes", R"([{"version": "a", "version": "b"}])", "duplicate field `version`"},
      {"blenderVersionThemes", R"([{"version": 1, "version": "b"}])", "invalid type: integer `1`, expected a string"},
      {"blenderVersionThemes", R"([{"version": "a", "theme_id": null, "theme_id": null}])",
       "duplicate field `theme_id`"},
      {"blenderVersionThemes", R"(["x"])", "invalid type: string \"x\", expected struct BlenderVersionTheme"},
  };
  for (const Case& c : cases) {
    // The key and the raw value are printed on a mismatch, since many cases share one message.
    EXPECT_EQ(read_message(c.key, c.value), c.message) << c.key << ": " << c.value;
  }
  // The radius rules: range, float and string refusals.
  EXPECT_EQ(read_message("customTheme", theme_with + R"("radius": 256})"), "invalid value: integer `256`, expected u8");
  // A whole number outside 0 to 255 is an invalid value. A number written with a fraction is an
  // invalid type even when it is integral, so the 8.0 below is refused and not rounded to 8.
  EXPECT_EQ(read_message("customTheme", theme_with + R"("radius": -1})"), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(read_message("customTheme", theme_with + R"("radius": 8.0})"),
            "invalid type: floating point `8.0`, expected u8");
  EXPECT_EQ(read_message("customTheme", theme_with + R"("radius": "8"})"), "invalid type: string \"8\", expected u8");
  // Only the start is compared, which leaves open how the reader prints 1.7e12 in its message.
  EXPECT_TRUE(read_message("projectExtras", R"({"p": {"lastLaunched": 1.7e12}})")
                  .starts_with("invalid type: floating point `"));
}

TEST(ConfigRecords, CustomThemeForms) {
  // The unknown member sits between known ones and holds nested containers, so the reader must
  // skip all of it and still find radius behind it.
  GuiConfig c = read_ok("customTheme", "{" + std::string(kFive) + R"(, "extra": [1, {"x": 2}], "radius": 8})");
  ASSERT_TRUE(c.custom_theme);
  EXPECT_EQ(c.custom_theme->accent, "a");
  EXPECT_EQ(c.custom_theme->text, "t");
  EXPECT_EQ(c.custom_theme->radius, 8);
  EXPECT_FALSE(c.custom_theme->secondary);

  // The five required values alone make a complete array; the eight optional fields after them
  // stay empty. The order is accent, primary, background, surface, text.
  GuiConfig positional = read_ok("customTheme", R"(["a", "p", "b", "s", "t"])");
  ASSERT_TRUE(positional.custom_theme);
  CustomTheme expected{.accent = "a", .primary = "p", .background = "b", .surface = "s", .text = "t"};
  EXPECT_EQ(*positional.custom_theme, expected);

  // null stands for no theme at all and is accepted here, although null for a required field
  // inside a theme is refused.
  EXPECT_FALSE(read_ok("customTheme", "null").custom_theme);
  // An empty text is a text, not none.
  GuiConfig empty = read_ok("customTheme", "{" + std::string(kFive) + R"(, "secondary": ""})");
  EXPECT_EQ(empty.custom_theme->secondary, std::optional<std::string>(""));

  // Written back: all thirteen keys, the optional ones null, no extra member.
  auto written = c.to_pretty_json();
  ASSERT_TRUE(written);
  // The expected text includes the line breaks and the indentation, and its final comma shows that
  // another key follows customTheme.
  EXPECT_NE(written->find(R"("customTheme": {
    "accent": "a",
    "primary": "p",
    "background": "b",
    "surface": "s",
    "text": "t",
    "secondary": null,
    "heading": null,
    "mutedForeground": null,
    "border": null,
    "radius": 8,
    "fontFamily": null,
    "fontScale": null,
    "themeId": null
  },)"),
            std::string::npos);
  // An unknown member is accepted on reading but not kept, so writing the record back loses it.
  EXPECT_EQ(written->find("extra"), std::string::npos);
}

TEST(ConfigRecords, CustomThemeFromParsedValue) {
  // from_value takes a value that is already parsed, not text. The whole array is known by then,
  // so 14 elements for 13 fields are reported as a length, where the text reader above says
  // trailing characters.
  auto value = support::json::parse(R"(["a","p","b","s","t",null,null,null,null,3,null,null,null,"x"])");
  ASSERT_TRUE(value);
  auto refused = CustomTheme::from_value(*value);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid length 14, expected fewer elements in array");

  // The u8 range holds on this path as well, and with the same message as for text: 300 is above
  // 255.
  auto object = support::json::parse(R"({"accent":"a","primary":"p","background":"b","surface":"s","text":"t","fontScale":300})");
  ASSERT_TRUE(object);
  auto bad_scale = CustomTheme::from_value(*object);
  ASSERT_FALSE(bad_scale);
  EXPECT_EQ(bad_scale.error().message(), "invalid value: integer `300`, expected u8");
}

TEST(ConfigRecords, WindowSizeAndEnumerations) {
  // The array form is width first, then height.
  EXPECT_EQ(read_ok("windowSize", "[1300, 800]").window_size, (orvandel::config::WindowSize{1300, 800}));
  // Both ends of the u32 range are accepted; the refusal table above has 4294967296, the first
  // value past it.
  EXPECT_EQ(read_ok("windowSize", R"({"width": 0, "height": 4294967295})").window_size,
            (orvandel::config::WindowSize{0, 4294967295u}));

  // A level may be a plain name or an object with the name as its one key and null as the value.
  // Order and repeats are kept, so Info stays in the list twice.
  EXPECT_EQ(read_ok("logsLevel", R"([{"Debug": null}, "Info", "Info"])").logs_level,
            (std::vector<LogLevel>{LogLevel::Debug, LogLevel::Info, LogLevel::Info}));
  // A list that is given but empty stays empty. The four default levels just below apply when the
  // key is absent.
  EXPECT_TRUE(read_ok("logsLevel", "[]").logs_level.empty());
  EXPECT_EQ(GuiConfig{}.logs_level,
            (std::vector<LogLevel>{LogLevel::Debug, LogLevel::Error, LogLevel::Warn, LogLevel::Info}));

  EXPECT_EQ(read_ok("unityHubAccessMethod", R"("CallHub")").unity_hub_access_method, UnityHubAccessMethod::CallHub);
  // The same two spellings as for the log levels, a name or a one-key object with null, and blanks
  // inside the object are allowed.
  EXPECT_EQ(read_ok("unityHubAccessMethod", R"({"CallHub": null})").unity_hub_access_method,
            UnityHubAccessMethod::CallHub);
  EXPECT_EQ(read_ok("unityHubAccessMethod", R"({ "ReadConfig" : null })").unity_hub_access_method,
            UnityHubAccessMethod::ReadConfig);
}

TEST(ConfigRecords, ExtrasAndMaps) {
  // Six members make five entries, because "/A" comes twice, while "/a" and "/A" are different
  // keys. In the array for "/c" the fifth element is lastLaunched and the sixth usageSeconds,
  // which gives 5 and 10.
  GuiConfig c = read_ok("projectExtras", R"({"/a": {}, "/b": [], "/c": ["s", null, null, null, 5, 10],
      "/d": {"subtitle": "", "lastLaunched": -5, "other": [1, [2]]}, "/A": {"usageSeconds": 1}, "/A": {"usageSeconds": 2}})");
  // The size is asserted before the lookups, since operator[] adds an entry for a key that is not
  // there.
  ASSERT_EQ(c.project_extras.size(), 5u);
  // No field of this record is required, so {} and [] both give the default record.
  EXPECT_EQ(c.project_extras["/a"], orvandel::config::ProjectExtras{});
  EXPECT_EQ(c.project_extras["/b"], orvandel::config::ProjectExtras{});
  EXPECT_EQ(c.project_extras["/c"].subtitle, std::optional<std::string>("s"));
  EXPECT_EQ(c.project_extras["/c"].last_launched, 5);
  EXPECT_EQ(c.project_extras["/c"].usage_seconds, 10u);
  EXPECT_EQ(c.project_extras["/d"].subtitle, std::optional<std::string>(""));
  EXPECT_EQ(c.project_extras["/d"].last_launched, -5);
  EXPECT_EQ(c.project_extras["/A"].usage_seconds, 2u);  // the later member wins

  // null clears an optional text such as launchArgs, but the refusal table shows it is an error
  // for the list and for the flag. The script list keeps its repeats.
  GuiConfig meta = read_ok("blenderVersionMeta",
                           R"({"4.2": {"launchArgs": null, "startupScripts": ["a.py", "a.py"], "favorite": true}})");
  EXPECT_FALSE(meta.blender_version_meta["4.2"].launch_args);
  EXPECT_EQ(meta.blender_version_meta["4.2"].startup_scripts, (std::vector<std::string>{"a.py", "a.py"}));
  EXPECT_TRUE(meta.blender_version_meta["4.2"].favorite);
  // By position launchArgs is the sixth element, startupScripts the seventh and favorite the
  // eighth. The array ends there, so usage_seconds keeps its default of 0.
  GuiConfig positional = read_ok("blenderVersionMeta", R"({"4.2": ["n", null, null, null, null, "-b", ["s.py"], true]})");
  EXPECT_EQ(positional.blender_version_meta["4.2"].name, std::optional<std::string>("n"));
  EXPECT_EQ(positional.blender_version_meta["4.2"].launch_args, std::optional<std::string>("-b"));
  EXPECT_EQ(positional.blender_version_meta["4.2"].startup_scripts, (std::vector<std::string>{"s.py"}));
  EXPECT_TRUE(positional.blender_version_meta["4.2"].favorite);
  EXPECT_EQ(positional.blender_version_meta["4.2"].usage_seconds, 0u);

  // An empty record is written back with every key.
  GuiConfig one;
  // One untouched entry shows how each kind of empty field is written: null for the optional ones,
  // 0 for the counter and [] for the list.
  one.project_extras["/p"] = {};
  auto written = one.to_pretty_json();
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"("projectExtras": {
    "/p": {
      "subtitle": null,
      "bannerPath": null,
      "logoPath": null,
      "iconPath": null,
      "lastLaunched": null,
      "usageSeconds": 0,
      "importedUnityPackages": []
    }
  },)"),
            std::string::npos);
}

TEST(ConfigRecords, DatabasesAndThemes) {
  // The first two entries share an id and both stay, so the reader does not merge databases.
  // Without the optional members a database is enabled and has no headers.
  GuiConfig c = read_ok("customDatabases", R"([
      {"id": "i", "name": "n", "url": "u", "kind": "k"},
      {"id": "i", "name": "n", "url": "u", "kind": "k", "enabled": false,
       "headers": {"A": "1", "B": "2", "A": "3", "a": "4"}},
      ["i2", "n2", "u2", "k2"]])");
  ASSERT_EQ(c.custom_databases.size(), 3u);
  EXPECT_TRUE(c.custom_databases[0].enabled);
  EXPECT_TRUE(c.custom_databases[0].headers.empty());
  EXPECT_FALSE(c.custom_databases[1].enabled);
  // Copied into a vector so that the order is compared too. The second "A" replaces the value but
  // keeps the first one's place, giving A=3, B=2, a=4; header names differing in case are separate
  // entries.
  std::vector<std::pair<std::string, std::string>> headers(c.custom_databases[1].headers.begin(),
                                                           c.custom_databases[1].headers.end());
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"A", "3"}, {"B", "2"}, {"a", "4"}}));
  // Four elements are enough for the array form, because the remaining two, enabled and headers,
  // have defaults.
  EXPECT_EQ(c.custom_databases[2].id, "i2");
  EXPECT_TRUE(c.custom_databases[2].enabled);

  // The key is theme_id with an underscore. "themeId" is an unknown member in this record and is
  // skipped, so the entry for "c" has no theme.
  GuiConfig t = read_ok("blenderVersionThemes",
                        R"([{"version": "a", "theme_id": null}, {"version": "b"}, {"version": "c", "themeId": "x"},
                            ["d"], {"version": "e", "theme_id": ""}, {"version": "a"}])");
  ASSERT_EQ(t.blender_version_themes.size(), 6u);
  // The first four entries reach "no theme" in different ways: null, an absent key, the unknown
  // spelling and an array that stops after the version.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(t.blender_version_themes[i].theme_id) << i;
  EXPECT_EQ(t.blender_version_themes[4].theme_id, std::optional<std::string>(""));
  // Version "a" is there a second time and is not merged with the first entry.
  EXPECT_EQ(t.blender_version_themes[5].version, "a");
}

// The debug form ends up in text such as logs and test output, so it may name a header but must
// not show the value.
TEST(ConfigRecords, DatabaseDebugFormHidesHeaderValues) {
  orvandel::config::CustomDatabase db{.id = "i", .name = "n", .url = "https://example.invalid", .kind = "k"};
  db.headers.insert_or_assign("Authorization", "Bearer secret-token");
  std::string text = support::text::debug_string(db);
  // The name has to be present; otherwise a form that left out the headers altogether would pass
  // as well.
  EXPECT_NE(text.find("Authorization"), std::string::npos);
  EXPECT_EQ(text.find("secret-token"), std::string::npos) << text;
}

}  // namespace
