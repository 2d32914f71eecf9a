// The interface configuration file as a whole: its two read forms, its
// failures with their places, the exact text written, and the default
// language.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <orvandel/config/gui_config.hpp>
#include <orvandel/config/language.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace config_file_test {

using orvandel::config::GuiConfig;

// Opened in binary mode so that the bytes reach the comparison unchanged. The stream state is not
// checked: a fixture that cannot be opened comes back as an empty string, and the comparison with
// the written text then fails.
std::string read_fixture(const char* name) {
  std::ifstream in(std::string(ORVANDEL_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Folds both outcomes of a parse into one string, "ok" or the message with its line and column, so
// that a table of cases can compare a single value.
std::string failure(std::string_view text) {
  auto config = GuiConfig::parse(text);
  return config ? "ok" : config.error().message_with_position();
}

// The process environment names English only, so the default language is fixed.
class ConfigFile : public ::testing::Test {
 protected:
  // LANGUAGE is read ahead of LANG, so en_GB is matched first whatever LANG the machine has. The
  // change lasts for the rest of the process; the default language tests below are untouched by it
  // because they pass in a lookup of their own.
  void SetUp() override {
    ::setenv("LANGUAGE", "en_GB", 1);
    ::unsetenv("LC_ALL");
  }
};

// The default record goes out as text and comes back in, so a new field with a default has to be
// added to the writer, the reader and the golden file together.
TEST_F(ConfigFile, DefaultRecordIsTheGoldenFile) {
  auto written = GuiConfig::make_default().to_pretty_json();
  ASSERT_TRUE(written);
  // The comparison covers the whole text, so key order, indentation and the missing newline at the
  // end count as much as the values.
  EXPECT_EQ(*written, read_fixture("gui-config.default.json"));
  // Reading it back gives the same record.
  auto again = GuiConfig::parse(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, GuiConfig::make_default());
}

TEST_F(ConfigFile, AbsentKeysTakeDefaultsAndAllKeysAreWrittenBack) {
  // Both forms without content are accepted, and blanks around and inside the brackets make no
  // difference.
  auto empty_object = GuiConfig::parse("{}");
  auto empty_array = GuiConfig::parse(" [ ] ");
  ASSERT_TRUE(empty_object);
  ASSERT_TRUE(empty_array);
  EXPECT_EQ(*empty_object, *empty_array);
  GuiConfig expected = GuiConfig::make_default();
  // An absent configVersion reads as 0 and not as the version a new record carries. Apart from
  // this field the result has to equal make_default().
  expected.config_version = 0;
  EXPECT_EQ(*empty_object, expected);

  // In the array form the first element is configVersion. The array may stop early, and the fields
  // it doesn't reach take their defaults just as absent keys do.
  auto only_version = GuiConfig::parse("[3]");
  ASSERT_TRUE(only_version);
  EXPECT_EQ(only_version->config_version, 3u);

  auto written = empty_object->to_pretty_json();
  ASSERT_TRUE(written);
  auto value = support::json::parse(*written);
  ASSERT_TRUE(value);
  const auto* object = value->if_object();
  ASSERT_TRUE(object);
  // Fixes the number of written keys, so adding or removing a field means changing this number
  // along with the golden file.
  ASSERT_EQ(object->size(), 75u);
  auto keys = orvandel::config::gui_config_keys();
  // Member i of the written object has to be key i of the list. The array form depends on this
  // order too, since it has no names to go by.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(object->at_index(i).key, keys[i]);
  EXPECT_NE(written->back(), '\n');
}

TEST_F(ConfigFile, ArrayFormByPosition) {
  // The default file's values in key order, as an array.
  auto value = support::json::parse(read_fixture("gui-config.default.json"));
  ASSERT_TRUE(value);
  // Starts with the bracket alone, so a size above 1 means that a value is already there and a
  // comma is due. The closing bracket is left off so that each check below can end the array in
  // its own way.
  std::string array = "[";
  for (const auto& member : *value->if_object()) {
    if (array.size() > 1) array += ",";
    array += support::json::to_compact(member.value);
  }
  auto full = GuiConfig::parse(array + "]");
  ASSERT_TRUE(full) << full.error().message_with_position();
  EXPECT_EQ(*full, GuiConfig::make_default());
  // The array already holds a value for each key, so one more element is refused as leftover text
  // and not as a wrong length. substr cuts the message before its position, which would move with
  // the length of the default file.
  EXPECT_EQ(failure(array + ",1]").substr(0, 19), "trailing characters");
  EXPECT_EQ(failure(array + ",]").substr(0, 14), "trailing comma");
  EXPECT_EQ(failure(array).substr(0, 24), "EOF while parsing a list");
}

TEST_F(ConfigFile, FailuresWithTheirPlaces) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Columns count from 1. A wrong scalar is placed at its last character: 256 after "windowGlass"
  // fills columns 17 to 19 and is reported at 19. A container of the wrong type is placed just
  // before its opening bracket: the {} of packageHidden opens at 19 and is reported at 18. A
  // repeated key is placed at its closing quote, a missing field at the brace that ends its
  // record, and an unexpected character at itself, like the x at column 22.
  const Case cases[] = {
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"fullscreen": true} x)", "trailing characters at line 1 column 22"},
      {"null", "invalid type: null, expected struct GuiConfig at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct GuiConfig at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {R"({"language": "en", "language": "de"})", "duplicate field `language` at line 1 column 29"},
      {R"({"libraryModeEnabled": true,
"steam_layout_enabled": false})",
       "duplicate field `libraryModeEnabled` at line 2 column 22"},
      {R"({"fullscreen": true,})", "trailing comma at line 1 column 21"},
      {R"({"language" "en"})", "expected `:` at line 1 column 13"},
      {R"({"x": [1, 2}})", "expected `,` or `]` at line 1 column 12"},
      {R"({"windowSize": {"height": 800}})", "missing field `width` at line 1 column 30"},
      {"{\"language\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16"},
      {"{\"language\": \"\xff\"}", "invalid unicode code point at line 1 column 15"},
      {R"({"windowGlass": 256})", "invalid value: integer `256`, expected u8 at line 1 column 19"},
      {R"({"windowGlass": 80.0})", "invalid type: floating point `80.0`, expected u8 at line 1 column 20"},
      {R"({"maxConcurrentDownloads": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {R"({"configVersion": null})", "invalid type: null, expected u32 at line 1 column 22"},
      {R"({"guiHiddenRepositories": null})", "invalid type: null, expected a set at line 1 column 30"},
      {R"({"packageHidden": {}})", "invalid type: map, expected a sequence at line 1 column 18"},
      {"{\n  \"fullscreen\": true", "EOF while parsing an object at line 2 column 20"},
  };
  // Each text has to be refused, since an accepted one would give "ok" and match no message.
  // steam_layout_enabled after libraryModeEnabled counts as a duplicate because both keys fill one
  // field, and the message names the current key.
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST_F(ConfigFile, KeysValuesAndTheOlderKey) {
  // "Language" differs in case and so is an unknown key, while the escape in the second key
  // decodes to "language" and sets the field. Unknown keys may repeat without a duplicate error,
  // and their values are skipped at whatever depth they have here.
  auto c = GuiConfig::parse(R"({"Language": "de", "l\u0061nguage": "ja", "lastUsedTemplate": "",
      "maxConcurrentDownloads": 18446744073709551615, "unknown": {"a": [[[{"b": null}]]]}, "unknown": 1,
      "steam_layout_enabled": false, "guiHiddenRepositories": ["b", "a", "b", "c"]})");
  ASSERT_TRUE(c) << c.error().message_with_position();
  EXPECT_EQ(c->language, "ja");
  EXPECT_EQ(c->last_used_template, std::optional<std::string>(""));
  // This is 2^64 - 1, the largest u64. It has to arrive exactly, which a detour through a double
  // would not give.
  EXPECT_EQ(c->max_concurrent_downloads, 18446744073709551615u);
  EXPECT_FALSE(c->library_mode_enabled);
  // The list is read as a set that keeps the place of the first occurrence: b, a, b, c becomes b,
  // a, c.
  EXPECT_EQ(c->gui_hidden_repositories.items(), (std::vector<std::string>{"b", "a", "c"}));

  auto written = c->to_pretty_json();
  ASSERT_TRUE(written);
  // The older key is accepted on reading, but the value is written under the current key, so one
  // load and save moves a file to the new name. Unknown members are dropped by the same round.
  EXPECT_NE(written->find("\"libraryModeEnabled\": false"), std::string::npos);
  EXPECT_EQ(written->find("steam_layout_enabled"), std::string::npos);
  EXPECT_EQ(written->find("unknown"), std::string::npos);
  EXPECT_NE(written->find("\"guiHiddenRepositories\": [\n    \"b\",\n    \"a\",\n    \"c\"\n  ],"), std::string::npos);

  auto zero = GuiConfig::parse(R"({"maxConcurrentDownloads": 0, "lastUsedTemplate": null})");
  ASSERT_TRUE(zero);
  // Zero is kept as a value and not replaced by the default. For lastUsedTemplate null means none,
  // whereas the empty string above stayed a string.
  EXPECT_EQ(zero->max_concurrent_downloads, 0u);
  EXPECT_FALSE(zero->last_used_template);
}

TEST_F(ConfigFile, SkippedValuesTakeNoNestingBudget) {
  // An unknown member nested far beyond the budget is passed over.
  std::string deep = "{\"unknown\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
  // 5000 open brackets pass because skipping an unknown value is not counted against the nesting
  // limit that known values have.
  EXPECT_EQ(failure(deep), "ok");
  // The budget of a known value: a record's array holding arrays is refused
  // as a wrong type long before the budget could be reached.
  EXPECT_EQ(failure(R"({"windowSize": [[1], 2]})"), "invalid type: sequence, expected u32 at line 1 column 16");
}

TEST_F(ConfigFile, TextsEscapedAndRoundTripped) {
  GuiConfig c = GuiConfig::make_default();
  c.language = "q\"b\\t\t\x01\n/日本😀";
  c.package_nicknames = {{"b", "2"}, {"a", "1"}};
  // The negative time needs a signed 64-bit field, and the doubled package name shows that this
  // list is not read as a set.
  c.project_extras["/p"] = {.subtitle = "s", .last_launched = -1700000000000, .usage_seconds = 3,
                            .imported_unity_packages = {"x", "x"}};
  c.blender_version_meta["4.2"] = {.name = "n", .favorite = true, .usage_seconds = 18446744073709551615u};
  // 0 and 255 are the two ends of the u8 range, so both fields are written and read at their
  // limits.
  c.custom_theme = orvandel::config::CustomTheme{.accent = "a", .primary = "p", .background = "b", .surface = "s",
                                                 .text = "t", .radius = 0, .font_scale = 255};
  c.custom_databases.push_back({.id = "i", .name = "n", .url = "u", .kind = "k", .enabled = false});
  // X-B goes in before X-A on purpose: the text check below expects this order, so headers sorted
  // by name would fail it.
  c.custom_databases.back().headers.insert_or_assign("X-B", "1");
  c.custom_databases.back().headers.insert_or_assign("X-A", "2");
  c.blender_version_themes.push_back({.version = "4.2", .theme_id = "dark"});
  c.project_category_exclusions["/p"] = {"t1", "t2"};
  c.unity_project_size_cache["/p"] = 123;
  c.default_unity_arguments = std::vector<std::string>{"-batchmode"};
  c.logs_level = {orvandel::config::LogLevel::Trace, orvandel::config::LogLevel::Trace};
  c.unity_hub_access_method = orvandel::config::UnityHubAccessMethod::CallHub;

  auto written = c.to_pretty_json();
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"("language": "q\"b\\t\t\u0001\n/日本😀",)"), std::string::npos);
  EXPECT_NE(written->find(R"("unityHubAccessMethod": "CallHub",)"), std::string::npos);
  EXPECT_NE(written->find(R"("lastLaunched": -1700000000000,)"), std::string::npos);
  EXPECT_NE(written->find("\"headers\": {\n        \"X-B\": \"1\",\n        \"X-A\": \"2\"\n      }"),
            std::string::npos);
  // This key is spelled with an underscore in the file, unlike camelCase names such as
  // lastLaunched, and must not be brought into line with them.
  EXPECT_NE(written->find(R"("theme_id": "dark")"), std::string::npos);
  auto back = GuiConfig::parse(*written);
  ASSERT_TRUE(back) << back.error().message_with_position();
  // Compares the whole record, so a field that is set above but lost by the writer or the reader
  // shows up here without a check of its own.
  EXPECT_EQ(*back, c);
}

TEST(DefaultLanguage, FromPreferredNames) {
  using orvandel::config::language_from_preferred;
  struct Case {
    std::vector<std::string> names;
    std::string_view language;
  };
  // The first preferred name with a supported language wins, and names without one are passed
  // over: fr-FR, zh-TW gives zh_hans. Region, letter case and encoding play no part in the match,
  // and "d" is not taken as a short form of "de". With no match, or no names, the result is "en".
  const Case cases[] = {
      {{"fr-FR", "zh-TW"}, "zh_hans"}, {{"fr-FR"}, "en"},   {{"de-AT", "en-US"}, "de"}, {{"EN-us"}, "en"},
      {{"fr-FR", "de-DE"}, "de"},      {{"ja-JP", "en-US"}, "ja"}, {{"pt-BR"}, "en"},   {{}, "en"},
      {{"d", "C", "POSIX", "ja"}, "ja"}, {{"de_DE.UTF-8"}, "de"}, {{"zh-TW"}, "zh_hans"}, {{"ko-KR"}, "en"},
  };
  for (const Case& c : cases) {
    // The guard is for the case with an empty list, where names[0] would read past the end.
    EXPECT_EQ(language_from_preferred(c.names), c.language) << (c.names.empty() ? "" : c.names[0]);
  }
}

TEST(DefaultLanguage, FromTheEnvironment) {
  // Builds a lookup over a fixed map in place of the real environment. The inner lambda holds its
  // own copy of the map, because the lookup outlives the call that made it. A variable set to ""
  // is found, one left out gives nullopt.
  auto env_of = [](std::map<std::string, std::string> vars) {
    return orvandel::config::EnvLookup([vars](std::string_view name) -> std::optional<std::string> {
      auto found = vars.find(std::string(name));
      if (found == vars.end()) return std::nullopt;
      return found->second;
    });
  };
  using orvandel::config::default_language;
  using orvandel::config::preferred_languages;
  EXPECT_EQ(default_language(env_of({{"LANG", "de_DE.UTF-8"}})), "de");
  EXPECT_EQ(default_language(env_of({{"LANGUAGE", "fr:ja_JP"}, {"LANG", "de_DE.UTF-8"}})), "ja");
  // LC_ALL outranks LC_MESSAGES, and that outranks LANG. The next check sets LC_ALL to the empty
  // string, which counts as unset, so LC_MESSAGES decides and the answer is ja.
  EXPECT_EQ(default_language(env_of({{"LC_ALL", "zh_TW.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ja_JP"}})),
            "zh_hans");
  EXPECT_EQ(default_language(env_of({{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "de_DE"}})), "ja");
  EXPECT_EQ(default_language(env_of({{"LANG", "C.UTF-8"}})), "en");
  EXPECT_EQ(default_language(env_of({})), "en");
  // LANGUAGE is a list split at colons with its empty parts dropped, and LANG is added after it.
  // The "C" is still in this list; it is the choice of the language that passes over it.
  EXPECT_EQ(preferred_languages(env_of({{"LANGUAGE", "::fr::de:"}, {"LANG", "C"}})),
            (std::vector<std::string>{"fr", "de", "C"}));
}

}  // namespace
