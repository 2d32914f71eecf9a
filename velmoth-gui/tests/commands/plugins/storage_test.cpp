// A plugin's own store through real calls of the dispatcher: the text kept
// byte for byte, the empty object for nothing readable, the size limit, the
// syntax check, the grant check first, concurrent writes and a failed write,
// on a small file system of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/small_disk.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_storage_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using ::testing::StartsWith;

// Saves and loads a plugin's stored text through the dispatcher and compares the answers with the
// file on disk. The fixture sets up three enabled plugins and a disk of limited size; set() and
// get() send the commands and wait, while start_set() only sends, so that two writes can overlap.
// The text travels as a JSON string inside the arguments, which lets tests send text that is
// itself not valid JSON. The fixture's files must be written before the first call, since the
// grants are read from them.
constexpr std::size_t mib = 1024 * 1024;

class PluginStorage : public ::testing::Test {
 protected:
  // As `workers` and `disk` are declared above the dispatcher, both exist when the initializer and
  // the body use them.
  PluginStorage() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(disk.path())).has_value());
    plugins::define_plugin_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // All three manifests ask for storage, but the state file grants nostore nothing. A refusal
    // for it therefore comes from the grant and not from the request in the manifest.
    for (const char* id : {"demo", "other", "nostore"}) {
      write_file(disk / (std::string("velmoth/plugins/") + id + "/orvandel-plugin.json"),
                 std::string(R"({"id": ")") + id + R"(", "name": "D", "version": "1.0", "permissions": ["storage"]})");
    }
    write_file(
        disk / "velmoth/plugins-state.json",
        R"({"demo": {"enabled": true, "granted": ["storage"]}, "other": {"enabled": true, "granted": ["storage"]},
                   "nostore": {"enabled": true, "granted": []}})");
  }
  // Ends the worker pool while the dispatcher, the shell and the blocking pool still exist; the
  // default order would destroy those three first.
  ~PluginStorage() override { workers.reset(); }

  shell::FakeAnswer call(std::string name, json::Value args) {
    return fake.call(std::move(name), std::move(args)).wait();
  }
  // Returns without waiting for the answer; the caller must call wait() on the result to learn how
  // the write went.
  shell::FakeCall start_set(std::string_view id, const std::string& text) {
    json::Object args;
    (void)args.insert("id", json::Value(std::string(id)));
    (void)args.insert("json", json::Value(text));
    return fake.call("plugin_storage_set", json::Value(std::move(args)));
  }
  shell::FakeAnswer set(std::string_view id, std::string text) { return start_set(id, std::move(text)).wait(); }
  // The stored text as the command answers it, or its error.
  std::string get(std::string_view id) {
    json::Object args;
    (void)args.insert("id", json::Value(std::string(id)));
    const shell::FakeAnswer answer = call("plugin_storage_get", json::Value(std::move(args)));
    // Only the outer layer is parsed. The stored text is the content of the answer's JSON string
    // and comes back unparsed, so spaces and escapes in it can be compared exactly.
    auto value = json::parse(answer.json);
    if (!answer.ok || !value || !value->if_string()) return "error " + answer.json;
    return std::string(*value->if_string());
  }
  static std::string message(const shell::FakeAnswer& answer) {
    auto value = json::parse(answer.json);
    if (!value || !value->if_object()) return answer.json;
    const auto* m = value->if_object()->find("message");
    return m && m->if_string() ? std::string(*m->if_string()) : answer.json;
  }
  [[nodiscard]] fs::path data(std::string_view id) const {
    return disk / (std::string("velmoth/plugin-data/") + std::string(id) + ".json");
  }

  // Room for one stored megabyte, not for a second one beside it.
  support::testing::SmallDisk disk{mib + mib / 4};
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(PluginStorage, KeepsTheTextByteForByteAndReadsNothingAsTheEmptyObject) {
  EXPECT_EQ(get("demo"), "{}");
  // Reading must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(disk / "velmoth/plugin-data"));
  // Written past the command, which puts a byte that is not valid UTF-8 into otherwise well-formed
  // JSON. It reads as the empty object rather than as an error.
  write_file(data("demo"), "{\"a\": \"\xFF\"}");
  EXPECT_EQ(get("demo"), "{}");
  struct Case {
    std::string text;
    std::string error;  // empty: stored as given
  };
  // Any JSON value is accepted, not just objects, and the white space around it is kept. Trailing
  // text, an empty text and a missing value are refused.
  const std::vector<Case> cases = {
      {"[1, 2, {\"a\": null}]", ""},
      {" \t{\"k\": \"v\"}\r\n ", ""},
      {"\"just a text\"", ""},
      {"null", ""},
      {"{\"a\": 1} x", "not valid JSON: "},
      {"", "not valid JSON: "},
      {"{\"a\": }", "not valid JSON: "},
  };
  for (const Case& c : cases) {
    // Taken before each write, so a refused text can be shown to have left the previous one alone.
    // For the first refused case that is "null".
    const std::string before = get("demo");
    const shell::FakeAnswer answer = set("demo", c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.text << " " << answer.json;
      EXPECT_EQ(read_file(data("demo")), c.text);
      EXPECT_EQ(get("demo"), c.text);
    } else {
      EXPECT_FALSE(answer.ok) << c.text;
      EXPECT_THAT(message(answer), StartsWith(c.error)) << c.text;
      // Something must follow the fixed prefix: the reason given by the syntax check.
      EXPECT_GT(message(answer).size(), c.error.size()) << c.text;
      EXPECT_EQ(get("demo"), before) << c.text;
    }
  }
  // Each plugin has a file of its own.
  EXPECT_EQ(get("other"), "{}");
}

// What a plugin's JSON.stringify writes is stored: lone surrogates as
// escapes included; nesting past what the reader goes is refused, saying so.
TEST_F(PluginStorage, StorageTextsOfEveryKind) {
  // nested(2) gives "[[]]", so the number is the depth itself.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deep =
      "not valid JSON: arrays and objects nest deeper than 127 levels, the most plugin storage keeps";
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: stored as given; else the message's start
  };
  // The limit lies between 127 and 128 levels, with arrays and objects counted together: 64 and 64
  // make 128. That text is also malformed, yet the depth is what gets reported. The 300 brackets
  // inside a string do not count as levels.
  const std::vector<Case> cases = {
      {"a lone high surrogate", R"("\ud800")", ""},
      {"a lone low surrogate", R"(["\uDC00", 1])", ""},
      {"a high surrogate before a letter", R"({"k": "\ud800\u0041x"})", ""},
      {"two high surrogates", R"("\ud800\ud800")", ""},
      {"a pair", R"("\ud83d\ude00")", ""},
      {"a pair reversed", R"("\ude00\ud83d")", ""},
      {"an escaped backslash before u", R"("\\ud800")", ""},
      {"brackets in a string", "[\"" + std::string(300, '[') + "\"]", ""},
      {"127 arrays", nested(127), ""},
      {"128 arrays", nested(128), deep},
      {"5000 arrays", nested(5000), deep},
      {"objects and arrays", std::string(64, '[') + std::string(64, '{') + "}", deep},
      {"a bad escape", R"("\ud8zz")", "not valid JSON: "},
      {"an unclosed string", R"("\ud800)", "not valid JSON: "},
  };
  for (const Case& c : cases) {
    const shell::FakeAnswer answer = set("demo", c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.name << " " << answer.json;
      EXPECT_EQ(read_file(data("demo")), c.text) << c.name;
    } else {
      EXPECT_FALSE(answer.ok) << c.name;
      EXPECT_THAT(message(answer), StartsWith(c.error)) << c.name << ": " << message(answer);
    }
  }
}

TEST_F(PluginStorage, TheGrantComesFirstThenTheSizeThenTheSyntax) {
  // Two quotes and mib - 2 letters make exactly 1,048,576 bytes, the largest text allowed. The
  // added space puts `longer` one byte over.
  const std::string most = "\"" + std::string(mib - 2, 'x') + "\"";
  const std::string longer = most + " ";
  EXPECT_EQ(message(set("demo", longer)), "plugin storage is limited to 1 MB");
  // Too long and also malformed: the size is reported. The two nostore calls below add the missing
  // grant to each of these faults, and the grant wins both times.
  EXPECT_EQ(message(set("demo", std::string(mib + 1, '{'))), "plugin storage is limited to 1 MB");
  EXPECT_EQ(message(set("nostore", longer)), R"(plugin "nostore" was not granted "storage")");
  EXPECT_EQ(message(set("nostore", "{")), R"(plugin "nostore" was not granted "storage")");
  EXPECT_EQ(message(set("missing", "{}")), "plugin is not installed or not enabled");
  EXPECT_EQ(get("nostore"),
            R"(error {"type":"Unrecoverable","message":"plugin \"nostore\" was not granted \"storage\""})");
  // None of the refusals so far may have created the folder.
  EXPECT_FALSE(fs::exists(disk / "velmoth/plugin-data"));
  ASSERT_TRUE(set("demo", most).ok);
  EXPECT_EQ(fs::file_size(data("demo")), mib);
  EXPECT_EQ(get("demo"), most);
  // A second megabyte does not fit beside the first: the old text stays whole.
  if (disk.mounted()) {
    // Runs only where the small disk is really mounted, as otherwise nothing limits the space. The
    // disk holds 1.25 MiB, so the new text cannot be written in full while the old one is kept.
    // The letter y tells the two texts apart.
    const shell::FakeAnswer full = set("demo", "\"" + std::string(mib - 2, 'y') + "\"");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(read_file(data("demo")), most);
  }
}

TEST_F(PluginStorage, TwoWritesAtOnceLeaveOneWholeText) {
  // Each text is about 200 KiB of a single letter, so a mixture or a cut-off text would equal
  // neither. Both fit on the small disk together, so lack of space does not disturb the test.
  const std::string a = "[\"" + std::string(200 * 1024, 'a') + "\"]";
  const std::string b = "[\"" + std::string(200 * 1024, 'b') + "\"]";
  // Both writes are started before either is waited for. Both must succeed, and which one remains
  // is left open.
  for (int round = 0; round < 5; ++round) {
    auto first = start_set("demo", a);
    auto second = start_set("demo", b);
    EXPECT_TRUE(first.wait().ok);
    EXPECT_TRUE(second.wait().ok);
  }
  const std::string stored = get("demo");
  // Only the first 20 characters are printed on failure, enough to see the letter.
  EXPECT_TRUE(stored == a || stored == b) << stored.substr(0, 20);
}

}  // namespace plugins_storage_test
