// The records and value readers of the creator tool's settings file. A small
// settings object reader below assigns each known member its step, as the
// settings file reader does, so that the failures show the key paths and
// places that file's messages are made of.

#include <gtest/gtest.h>

#include <string>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <velmoth_vpm/environment/settings_records.hpp>

namespace settings_records_test {

namespace json = support::json;
using namespace velmoth_vpm::environment;
using support::error::ErrorKind;

// Gives the error text in place of the JSON if writing fails, so the comparison in the test shows
// the reason.
std::string compact(const UserRepoSetting& repo) {
  std::string out;
  json::Writer w(out);
  auto s = repo.serialize(w);
  return s ? out : s.error().to_string();
}

// Reads a settings object: known members through their steps, the others
// retained; answers a summary of what was read (user repositories as
// written back, other members written back) or the failure's full text.
std::string read_settings(const std::string& text) {
  json::Reader r(text);
  std::string out;
  json::Object other;
  auto fail = [&](json::Error e) { return r.leave_with(std::move(e)).to_string(); };
  if (auto s = r.begin_object("struct AsJson"); !s) return s.error().to_string();
  for (;;) {
    // The answer has two layers: an error if no key could be read, and an empty value at the end
    // of the object. Both have to be ruled out before the name is used.
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    // Copied, because the name is still needed after the reader has moved on to the value.
    const std::string name(**key);
    // Starts as success. Each branch below stores its failure here, and the check at the end of
    // the round turns it into the result.
    json::Status s;
    // Shared last step of the branches that read one value: a failure goes to `s`, a success is
    // added to the summary as `name=value;`. `show` is called only for a value that was read.
    auto take = [&](auto result, auto show) {
      if (!result) {
        s = std::unexpected(std::move(result).error());
      } else {
        out += name + "=" + show(*result) + ";";
      }
    };
    auto text_of = [](const std::string& t) { return "'" + t + "'"; };
    auto list_of = [](const std::vector<std::string>& l) {
      std::string t = "[";
      for (const auto& e : l) t += e + ",";
      return t + "]";
    };
    // The next_..._member readers take the colon along with the value. The list readers further
    // down start at the value itself, so those branches call read_colon first and go on only if it
    // succeeded.
    if (name == "pathToUnityExe") {
      take(next_text_member(r), text_of);
    } else if (name == "defaultProjectPath") {
      // Null is allowed here and shown as none, which keeps it apart from an empty text, shown as
      // two quotes.
      take(next_optional_text_member(r), [&](const auto& t) { return t ? text_of(*t) : "none"; });
    } else if (name == "allowPii") {
      take(next_flag_member(r), [](bool b) { return std::string(b ? "true" : "false"); });
    } else if (name == "windowSizeData") {
      take(next_json_object_member(r), [](const json::Object& o) { return json::to_compact(json::Value(o)); });
    } else if (name == "unityEditors") {
      s = r.read_colon();
      if (s) take(read_text_list(r), list_of);
    } else if (name == "userProjects") {
      s = r.read_colon();
      // read_optional lets null through as none; the same list reader used directly for
      // unityEditors refuses null.
      if (s) take(json::read_optional(r, read_text_list), [&](const auto& l) { return l ? list_of(*l) : "none"; });
    } else if (name == "userPackageFolders") {
      s = r.read_colon();
      std::vector<std::string> paths;
      if (s) {
        // An error returned from the callback ends the list and is passed on as the status of
        // read_seq. The inner `r` hides the outer one on purpose, since elements are read through
        // the reader handed in.
        s = json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
          auto p = read_path(r);
          if (!p) return std::unexpected(std::move(p).error());
          paths.push_back(p->native());
          return {};
        });
      }
      if (s) out += name + "=" + list_of(paths) + ";";
    } else if (name == "userRepos") {
      s = r.read_colon();
      std::string repos;
      if (s) {
        s = json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
          auto repo = UserRepoSetting::deserialize(r);
          if (!repo) return std::unexpected(std::move(repo).error());
          // Entries are joined without a separator, so an empty list shows as `userRepos=;`.
          repos += compact(*repo);
          return {};
        });
      }
      if (s) out += name + "=" + repos + ";";
    } else {
      // An unknown member is read into a value as a whole before it is stored, so one that breaks
      // off inside fails the read and leaves nothing half kept.
      auto value = next_buffered_member(r);
      if (!value) {
        s = std::unexpected(std::move(value).error());
      } else {
        retain_other_member(other, name, std::move(*value));
      }
    }
    if (!s) return fail(std::move(s).error());
  }
  if (auto s = r.end_object(); !s) return s.error().to_string();
  // Added only if there was an unknown member, and always at the end. The summary therefore does
  // not show where such members stood among the known ones.
  if (!other.empty()) {
    std::string written;
    json::Writer w(written);
    // write_other_members writes just the members, so the braces around them have to come from the
    // caller.
    w.begin_object();
    write_other_members(w, other);
    w.end_object();
    out += "other=" + written + ";";
  }
  return out;
}

// In the UserRepoSettingRead tests `text` is a single entry that repos() wraps; in the others it
// is the whole settings object.
struct Case {
  std::string text;
  std::string expected;
};

// "[0]" repeated `n` times.
std::string zero_indexes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "[0]";
  return out;
}

// One entry of "userRepos", from column 16 on.
std::string repos(const std::string& entry) { return "{\"userRepos\": [" + entry + "]}"; }

TEST(UserRepoSettingRead, KeyedForm) {
  // Nesting in numbers: with three levels open, 124 arrays reach 127 and pass, and the 125th is
  // refused. Its bracket is character 28 + 125 = 153 of the entry, and since the entry starts at
  // column 16 that is column 168.
  const Case cases[] = {
      {R"({"localPath": "/r/a.json", "url": "HTTPS://Example.COM:443/idx"})",
       R"(userRepos={"localPath":"/r/a.json","url":"https://example.com/idx","headers":{}};)"},
      {R"({"headers": {"Authorization": "t"}, "id": "com.x", "url": "https://x.org", "name": "X", "localPath": "p"})",
       R"(userRepos={"localPath":"p","name":"X","url":"https://x.org/","id":"com.x","headers":{"Authorization":"t"}};)"},
      {R"({"localPath": "p", "name": null, "id": null, "url": null})", R"(userRepos={"localPath":"p","headers":{}};)"},
      {R"({"localPath": "p", "name": "", "id": ""})", R"(userRepos={"localPath":"p","name":"","id":"","headers":{}};)"},
      // further members are read past and not kept
      {R"({"localPath": "p", "extra": [{"a": 1}, {"b": [2]}]})", R"(userRepos={"localPath":"p","headers":{}};)"},
      // ... within the nesting allowance of the whole file (three levels are open here)
      {R"({"localPath": "p", "extra": )" + std::string(124, '[') + std::string(124, ']') + "}",
       R"(userRepos={"localPath":"p","headers":{}};)"},
      {R"({"localPath": "p", "extra": )" + std::string(125, '[') + std::string(125, ']') + "}",
       "userRepos[0].extra" + zero_indexes(124) + ": recursion limit exceeded at line 1 column 168"},
      {R"({"localPath": "C:\\Repos\\a.json"})", R"(userRepos={"localPath":"C:\\Repos\\a.json","headers":{}};)"},
      {R"({"name": "x"})", "userRepos[0]: missing field `localPath` at line 1 column 28"},
      {R"({"LocalPath": "p"})", "userRepos[0]: missing field `localPath` at line 1 column 33"},
      {R"({"localPath": null})",
       "userRepos[0].localPath: invalid type: null, expected path string at line 1 column 33"},
      {R"({"localPath": 1})",
       "userRepos[0].localPath: invalid type: integer `1`, expected path string at line 1 column 30"},
      {R"({"localPath": "p", "name": "a", "name": "b"})", "userRepos[0]: duplicate field `name` at line 1 column 53"},
      {R"({"localPath": "p", "name": 5})",
       "userRepos[0].name: invalid type: integer `5`, expected a string at line 1 column 43"},
      // the URL parser's reason, then the text
      {R"({"localPath": "p", "url": "index.json"})",
       "userRepos[0].url: relative URL without a base: index.json at line 1 column 53"},
      {R"({"localPath": "p", "url": ""})", "userRepos[0].url: relative URL without a base:  at line 1 column 43"},
      {R"({"localPath": "p", "url": "https://x:99999/"})",
       "userRepos[0].url: invalid port number: https://x:99999/ at line 1 column 59"},
      {R"({"localPath": "p", "url": 5})",
       "userRepos[0].url: invalid type: integer `5`, expected a string representing an URL at line 1 column 42"},
      {R"({"localPath": "p", "headers": null})",
       "userRepos[0].headers: invalid type: null, expected a map at line 1 column 49"},
      {R"({"localPath": "p", "headers": {"A": 1}})",
       "userRepos[0].headers.A: invalid type: integer `1`, expected a string at line 1 column 52"},
      {R"("p")", "userRepos[0]: invalid type: string \"p\", expected struct UserRepoSetting at line 1 column 18"},
      {"null", "userRepos[0]: invalid type: null, expected struct UserRepoSetting at line 1 column 19"},
  };
  // The message columns include the 15 characters that repos() puts in front. `{"name": "x"}` is
  // 13 characters long, so its closing brace, where the missing field is noticed, is at column 28.
  for (const auto& c : cases) EXPECT_EQ(read_settings(repos(c.text)), c.expected) << c.text;
}

// An entry may also be an array in the order localPath, name, url, id, headers. Elements may be
// missing from the end, but localPath is required, so an empty array fails. A sixth element is
// refused, and failures name the index, such as `userRepos[0][2]` for the address.
TEST(UserRepoSettingRead, PositionalForm) {
  const Case cases[] = {
      {R"(["p"])", R"(userRepos={"localPath":"p","headers":{}};)"},
      {R"(["p", "n"])", R"(userRepos={"localPath":"p","name":"n","headers":{}};)"},
      {R"(["p", null, "https://x.org/a", null])", R"(userRepos={"localPath":"p","url":"https://x.org/a","headers":{}};)"},
      {R"(["p", "n", "https://x.org/", "id", {"H": "v"}])",
       R"(userRepos={"localPath":"p","name":"n","url":"https://x.org/","id":"id","headers":{"H":"v"}};)"},
      {"[]",
       "userRepos[0]: invalid length 0, expected struct UserRepoSetting with 5 elements at line 1 column 17"},
      {R"(["p", null, null, null, {}, 6])", "userRepos[0]: trailing characters at line 1 column 44"},
      {R"(["p", null, "x"])", "userRepos[0][2]: relative URL without a base: x at line 1 column 30"},
      {R"([null])", "userRepos[0][0]: invalid type: null, expected path string at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_settings(repos(c.text)), c.expected) << c.text;
}

// Null is accepted for userProjects and defaultProjectPath only; the other members tested with it
// refuse it. Repeated list elements are kept as they are. The key path names the failing member
// even if its colon is missing or the text ends after the key.
TEST(SettingsValueRead, MembersAndKeyPaths) {
  const Case cases[] = {
      {R"({"userRepos": []})", "userRepos=;"},
      {R"({"userRepos": null})", "userRepos: invalid type: null, expected a sequence at line 1 column 18"},
      {R"({"userRepos": [{"localPath": "a"}, {"localPath": "b", "url": "x"}]})",
       "userRepos[1].url: relative URL without a base: x at line 1 column 64"},
      {R"({"unityEditors": ["a", "a"]})", "unityEditors=[a,a,];"},
      {R"({"unityEditors": null})", "unityEditors: invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"unityEditors": ["a", "b", "c", 4]})",
       "unityEditors[3]: invalid type: integer `4`, expected a string at line 1 column 34"},
      {R"({"unityEditors": ["a",]})", "unityEditors: trailing comma at line 1 column 23"},
      {R"({"userProjects": null})", "userProjects=none;"},
      {R"({"userProjects": ["a", 5]})",
       "userProjects[1]: invalid type: integer `5`, expected a string at line 1 column 24"},
      {R"({"userPackageFolders": ["/a", "b c"]})", "userPackageFolders=[/a,b c,];"},
      {R"({"userPackageFolders": [5]})",
       "userPackageFolders[0]: invalid type: integer `5`, expected path string at line 1 column 25"},
      {R"({"allowPii": true})", "allowPii=true;"},
      {R"({"allowPii": "true"})", "allowPii: invalid type: string \"true\", expected a boolean at line 1 column 19"},
      {R"({"allowPii": null})", "allowPii: invalid type: null, expected a boolean at line 1 column 17"},
      {R"({"allowPii": tru})", "allowPii: expected ident at line 1 column 17"},
      {R"({"allowPii" true})", "allowPii: expected `:` at line 1 column 13"},
      {R"({"allowPii")", "allowPii: EOF while parsing an object at line 1 column 11"},
      {R"({"pathToUnityExe": ""})", "pathToUnityExe='';"},
      {R"({"pathToUnityExe": null})", "pathToUnityExe: invalid type: null, expected a string at line 1 column 23"},
      {R"({"defaultProjectPath": null})", "defaultProjectPath=none;"},
      {R"({"defaultProjectPath": "D:\\Projects"})", "defaultProjectPath='D:\\Projects';"},
      {R"({"defaultProjectPath": 0})",
       "defaultProjectPath: invalid type: integer `0`, expected a string at line 1 column 24"},
      {R"({"windowSizeData": {"b": 1, "a": {"y": [true], "x": null}}})",
       R"(windowSizeData={"b":1,"a":{"y":[true],"x":null}};)"},
      {R"({"windowSizeData": null})", "windowSizeData: invalid type: null, expected a map at line 1 column 23"},
      {R"({"windowSizeData": [1]})", "windowSizeData: invalid type: sequence, expected a map at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_settings(c.text), c.expected) << c.text;
}

// These members have to survive reading and writing without being understood, so their order is
// never sorted: `"b"` stays in front of `"a"`. The rule for repeated names holds inside nested
// objects as well.
TEST(SettingsOtherMembers, CarriedThroughInFirstSeenOrderWithLastValue) {
  const Case cases[] = {
      // number kinds are kept: 1.5 stays a double, 7 an integer, -3 signed
      {R"({"b1": 1.5, "obj": {"b": 1, "a": 2}, "n": 7, "neg": -3, "e": 1E3})",
       R"(other={"b1":1.5,"obj":{"b":1,"a":2},"n":7,"neg":-3,"e":1000.0};)"},
      // a repeated name: its first place, its last value
      {R"({"x": 1, "allowPii": false, "y": "", "x": 2})", R"(allowPii=false;other={"x":2,"y":""};)"},
      {R"({"o": {"k": 1, "j": [], "k": {"deep": [null]}}})", R"(other={"o":{"k":{"deep":[null]},"j":[]}};)"},
      // a name that differs from a known one in letter case is another member
      {R"({"AllowPii": "yes"})", R"(other={"AllowPii":"yes"};)"},
      // escapes are resolved on reading and made anew on writing
      {R"({"s": "\u0041\t\u001f\/"})", R"(other={"s":"A\t\u001f/"};)"},
      // a failure deep inside names every step down to it
      {R"({"extra": {"a": [1, {"b": "\q"}]}})", "extra.a[1].b: invalid escape at line 1 column 29"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_settings(c.text), c.expected) << c.text;
}

TEST(SettingsOtherMembers, NestingLimitCoversTheWholeFile) {
  // The settings object itself is one level: 127 arrays inside it are the most.
  const std::string ok = "{\"deep\": " + std::string(126, '[') + std::string(126, ']') + "}";
  // The settings object and 126 arrays make 127 levels. Comparing the first 16 characters, up to
  // the second bracket, is enough to show that a value was kept and no error text came back.
  EXPECT_EQ(read_settings(ok).substr(0, 16), "other={\"deep\":[[");
  const std::string too_deep = "{\"deep\": " + std::string(128, '[') + std::string(128, ']') + "}";
  // Looks for the reason only; the key path in front of it would list a long row of indexes.
  EXPECT_NE(read_settings(too_deep).find("recursion limit exceeded"), std::string::npos);
}

// The entry is written into a writer that is already inside an object and an array, so it has to
// take its indentation from there: four spaces for its brace, six for its members. Name and id are
// unset and leave no line.
TEST(UserRepoSettingWrite, SettingsLayoutWithLineFeeds) {
  UserRepoSetting repo;
  repo.local_path = "/home/u/.local/share/ZIZevoDudadirEzevavaru/Repos/com.x.json";
  repo.url = support::url::Url::parse("https://x.org/index.json").value();
  repo.headers.insert("X-Key", "v");
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  w.begin_object().key("userRepos").begin_array();
  // serialize writes one complete object as the next array element; opening and closing the array
  // is left to the caller.
  ASSERT_TRUE(repo.serialize(w).has_value());
  w.end_array().end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"userRepos\": [\n"
            "    {\n"
            "      \"localPath\": \"/home/u/.local/share/ZIZevoDudadirEzevavaru/Repos/com.x.json\",\n"
            "      \"url\": \"https://x.org/index.json\",\n"
            "      \"headers\": {\n"
            "        \"X-Key\": \"v\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(UserRepoSettingWrite, PathThatIsNotUtf8IsRefusedBeforeWriting) {
  UserRepoSetting repo;
  // The byte 0xff never occurs in valid UTF-8, while a POSIX path may contain it. Such a path has
  // no faithful form as a JSON string.
  repo.local_path = std::string("/r/\xff.json");
  std::string out;
  json::Writer w(out);
  auto s = repo.serialize(w);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(s.error().to_string(), "path contains invalid UTF-8 characters");
  // The path has to be checked before the first brace goes out. A later check would leave the
  // beginning of an object in the output, which a caller could not take back.
  EXPECT_EQ(out, "");
}

// Uses values that are easy to lose on the way: a name with a quote that needs escaping, and
// headers inserted in an order that is not alphabetical. Comparing the whole setting also covers
// members added to its equality later.
TEST(UserRepoSettingRead, WrittenEntryReadsBackEqual) {
  UserRepoSetting repo;
  repo.local_path = "p";
  repo.name = "n\"q";
  repo.id = "com.x";
  repo.url = support::url::Url::parse("https://x.org/").value();
  repo.headers.insert("B", "2");
  repo.headers.insert("A", "1");
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  ASSERT_TRUE(repo.serialize(w).has_value());
  json::Reader r(out);
  auto back = UserRepoSetting::deserialize(r);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, repo);
}

}  // namespace
