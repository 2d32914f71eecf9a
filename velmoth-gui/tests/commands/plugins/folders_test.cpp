// The folders picked for a plugin through real calls of the dispatcher:
// picking with a scripted dialog, forgetting by exact text, the path test on
// temporary trees with links, and opening a folder in its order of checks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_folders_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;

// Turns any text into a quoted and escaped JSON string, so that paths with backslashes, as in the
// share tests below, can be spliced into hand-written argument objects without breaking their
// syntax.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

// Each test sends commands through a fake shell to the real plugin commands, then judges them by
// four traces: the JSON answer, the state file on disk, the captured log and the list of opened
// items. Helpers ending in a call wait for its answer, so a test can look at the other traces
// right after.
class PluginFolders : public ::testing::Test {
 protected:
  // The dispatcher takes a reference to the pool, so the pool has to be declared above it: members
  // are built in declaration order, whatever this list says.
  PluginFolders() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    orvandel::commands::util::Opener opener;
    // Records what would be opened instead of opening it. The lock keeps the list sound whichever
    // thread the command runs on.
    opener.open = [this](std::string_view item) -> orvandel::commands::util::IoResult {
      const std::lock_guard lock(opened_mutex);
      opened.push_back("open:" + std::string(item));
      return {};
    };
    // The stored function points back at this fixture. The list and its mutex are declared before
    // the shell, so they are destroyed after it.
    EXPECT_TRUE(fake.app()->state().manage(std::move(opener)).has_value());
    plugins::define_plugin_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // All three plugins ask for the same permission in their manifests; only the state file sets
    // them apart, so a refusal has a single cause.
    for (const char* id : {"demo", "off", "noread"}) {
      write_file(
          dir / (std::string("velmoth/plugins/") + id + "/orvandel-plugin.json"),
          std::string(R"({"id": ")") + id + R"(", "name": "D", "version": "1.0", "permissions": ["files:read"]})");
    }
    // One plugin passes both checks, one is granted but disabled, one is enabled without the
    // grant. No entry has a folders member, so a test starts with nothing picked.
    write_file(state_file, R"({"demo": {"enabled": true, "granted": ["files:read"]},
                               "off": {"enabled": false, "granted": ["files:read"]},
                               "noread": {"enabled": true, "granted": []}})");
  }
  // Ends the worker pool before the members are torn down. In reverse declaration order the
  // dispatcher and the shell would go first, while the pool its work runs on still existed.
  ~PluginFolders() override { workers.reset(); }

  // Arguments that don't parse fail the test and are replaced by a default value, so a typing slip
  // in a test never dereferences a missing result.
  shell::FakeAnswer call(std::string name, const std::string& args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    return fake.call(std::move(name), parsed ? std::move(*parsed) : json::Value()).wait();
  }
  // `name` for the plugin `id` with one more member ("" for none).
  shell::FakeAnswer call_for(const std::string& name, std::string_view id, const std::string& more = "") {
    // Doubled braces are literal ones. With the id demo and the member "path": "/x" this gives
    // {"id": "demo", "path": "/x"}; with no member the comma is left out too.
    return call(name, fmt::format(R"({{"id": {}{}{}}})", json_text(id), more.empty() ? "" : ", ", more));
  }
  // Falls back to the raw JSON when there is no message member, so a failed comparison shows what
  // was really answered.
  static std::string message(const shell::FakeAnswer& answer) {
    auto value = json::parse(answer.json);
    if (!value || !value->if_object()) return answer.json;
    const auto* m = value->if_object()->find("message");
    return m && m->if_string() ? std::string(*m->if_string()) : answer.json;
  }
  shell::FakeAnswer with_path(const std::string& name, const fs::path& path, const std::string& more = "") {
    return call_for(name, "demo", "\"path\": " + json_text(path.string()) + (more.empty() ? "" : ", " + more));
  }
  // A refused call fails the test here; otherwise it would pass for a plain "not inside".
  bool inside(const fs::path& path) {
    const shell::FakeAnswer answer = with_path("plugin_in_folders", path);
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json == "true";
  }
  // An error answer gives an empty list and an entry that is no string gives "?". That is why the
  // test for no folders compares the raw JSON instead.
  std::vector<std::string> folders() {
    const shell::FakeAnswer answer = call_for("plugin_folders", "demo");
    std::vector<std::string> out;
    auto value = json::parse(answer.json);
    if (value && value->if_array()) {
      for (const json::Value& v : *value->if_array()) out.emplace_back(v.if_string() ? *v.if_string() : "?");
    }
    return out;
  }
  // The dialog's answer has to be scripted before the call that shows it. An empty list stands for
  // a cancelled dialog.
  shell::FakeAnswer pick(std::vector<shell::PickedEntry> answer) {
    fake.script_dialogs().answer(std::move(answer));
    return call_for("plugin_pick_folder", "demo");
  }
  std::vector<std::string> opened_items() {
    const std::lock_guard lock(opened_mutex);
    return opened;
  }

  // Program data and the folders to pick live in separate trees, so no picked folder contains the
  // state file.
  TempDir dir;
  TempDir tree;
  // Built from the directory above, so it must stay declared after it.
  fs::path state_file = dir / "velmoth/plugins-state.json";
  support::log::CaptureSink log;
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(PluginFolders, PickingAndForgettingKeepTheTextsAsGiven) {
  const std::string untouched = read_file(state_file);
  EXPECT_EQ(call_for("plugin_folders", "demo").json, "[]");
  // Cancelled: null, and the state file is not written.
  EXPECT_EQ(pick({}).json, "null");
  // The file was written by hand with its own spacing, so even a rewrite with equal content would
  // show as a difference.
  EXPECT_EQ(read_file(state_file), untouched);

  const fs::path assets = tree / "Assets";
  fs::create_directories(assets);
  fs::create_directory_symlink(assets, tree / "linked");
  EXPECT_EQ(pick({assets}).value(), json::Value(assets.string()));
  // The same text again is listed once; another spelling through a link and
  // a file URL answer are listed as well.
  EXPECT_EQ(pick({assets}).value(), json::Value(assets.string()));
  EXPECT_EQ(pick({tree / "linked"}).value(), json::Value((tree / "linked").string()));
  const std::string url_path = tree.path().string() + "/with space";
  // The percent escape is decoded before the path is answered and stored. This folder is never
  // created, so picking doesn't depend on it existing.
  EXPECT_EQ(pick({shell::PickedUrl{"file://" + tree.path().string() + "/with%20space"}}).value(),
            json::Value(url_path));
  // Four successful picks leave three entries, in the order of picking. The link stays beside its
  // target because texts are compared, not the directories they lead to.
  EXPECT_EQ(folders(), (std::vector<std::string>{assets.string(), (tree / "linked").string(), url_path}));
  // A URL that is no file path.
  log.clear();
  EXPECT_EQ(message(pick({shell::PickedUrl{"https://example.com/x"}})), "internal error: bad file url");
  EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{"internal error: bad file url"});
  EXPECT_EQ(folders().size(), 3U);
  // The first request is the cancelled one, so these checks cover how the dialog is asked for: one
  // folder, without filters.
  const auto asked = fake.script_dialogs().asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].kind, "pick_folders");
  EXPECT_TRUE(asked[0].options.filters.empty());
  EXPECT_FALSE(asked[0].options.multiple);

  // Forgetting with a trailing slash removes nothing but still writes the
  // file (in the program's own form, where this one is written by hand).
  const std::string by_hand =
      fmt::format(R"({{"demo": {{"enabled": true, "granted": ["files:read"], "folders": [{}, {}, {}]}}}})",
                  json_text(assets.string()), json_text(url_path), json_text(assets.string() + "//"));
  // Replaces the three picks behind the program's back. The lists expected below hold only if the
  // commands read the file again on each call.
  write_file(state_file, by_hand);
  EXPECT_EQ(call_for("plugin_forget_folder", "demo", "\"folder\": " + json_text(assets.string() + "/")).json, "null");
  const auto parsed = plugins::parse_state(by_hand);
  ASSERT_TRUE(parsed.has_value());
  if (parsed) {
    // The expected text comes from the program's own parser and writer, so this checks that the
    // file was rewritten without fixing its layout here.
    EXPECT_EQ(read_file(state_file), plugins::state_file_text(*parsed));
  }
  EXPECT_EQ(folders(), (std::vector<std::string>{assets.string(), url_path, assets.string() + "//"}));
  // Only the exact text goes; the spelling with two slashes stays, though it names the same
  // directory.
  EXPECT_EQ(call_for("plugin_forget_folder", "demo", "\"folder\": " + json_text(assets.string())).json, "null");
  EXPECT_EQ(folders(), (std::vector<std::string>{url_path, assets.string() + "//"}));
}

TEST_F(PluginFolders, ThePathTestFollowsLinksOnBothSides) {
  const fs::path assets = tree / "Assets";
  const fs::path gone = tree / "Gone";
  const fs::path outside = tree / "Outside";
  fs::create_directories(assets / "Sub");
  // Shares its first letters with the picked folder, so a test by plain text prefix would wrongly
  // take it as inside.
  fs::create_directories(tree / "Assets2");
  fs::create_directories(outside);
  fs::create_directories(gone);
  write_file(assets / "Sub/file.txt", "x");
  write_file(tree / "Assets2/x", "x");
  write_file(outside / "secret.txt", "x");
  // One link leads out of the picked folder and the next leads into it from outside; the verdict
  // follows the target, not where the link lies.
  fs::create_directory_symlink(outside, assets / "out");
  fs::create_directory_symlink(assets / "Sub", tree / "in");
  ASSERT_TRUE(pick({gone}).ok);
  ASSERT_TRUE(pick({assets}).ok);
  // Removed only after it was picked, and it comes first in the list: a folder that is gone must
  // neither match nor keep the later one from being tried.
  fs::remove_all(gone);

  struct Case {
    fs::path path;
    bool inside;
  };
  // The picked folder itself counts as inside, and dots are resolved first, so Assets/../Outside
  // is outside. A missing file is refused even when its parent is inside.
  const std::vector<Case> cases = {
      {assets, true},
      {assets / "Sub/file.txt", true},
      {assets / "Sub/../Sub/file.txt", true},
      {tree / "Assets2/x", false},
      {assets / "../Outside", false},
      {assets / "out/secret.txt", false},
      {tree / "in/file.txt", true},
      {assets / "Sub/not-yet.txt", false},
      {gone, false},
      {"relative/path", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inside(c.path), c.inside) << c.path;
    // The check must agree with the test in every case, answering null or an error instead of true
    // or false. It passes for the folder itself, so it judges place, not kind.
    const shell::FakeAnswer checked = with_path("plugin_check_file", c.path);
    if (c.inside) {
      EXPECT_EQ(checked.json, "null") << c.path;
    } else {
      EXPECT_EQ(message(checked), "that file isn't in a folder picked for this plugin") << c.path;
    }
  }
  // A NUL byte never names a path: the argument decoding refuses it.
  EXPECT_FALSE(with_path("plugin_in_folders", fs::path(assets.string() + std::string(1, '\0') + "x")).ok);
}

TEST_F(PluginFolders, OpeningAFolderChecksInItsOrder) {
  const fs::path assets = tree / "Assets";
  const fs::path outside = tree / "Outside";
  fs::create_directories(assets / "Sub");
  fs::create_directories(outside);
  write_file(assets / "file.txt", "x");
  fs::create_symlink(tree / "nowhere", assets / "broken");
  ASSERT_TRUE(pick({assets}).ok);

  // The file and the broken link lie inside the picked folder, yet get the same message as the
  // rest: this check doesn't depend on what was picked.
  const std::vector<std::string> not_local = {
      "//server/share",
      "\\\\server\\share",
      "relative/Assets",
      (assets / "file.txt").string(),
      (tree / "missing").string(),
      (assets / "broken").string(),
  };
  for (const std::string& path : not_local) {
    // Confirming doesn't skip the check for a local folder.
    for (const char* confirmed : {"true", "false"}) {
      // Cleared on each round, since exactly one record is expected below.
      log.clear();
      const shell::FakeAnswer answer =
          with_path("plugin_open_folder", path, std::string("\"confirmed\": ") + confirmed);
      EXPECT_EQ(message(answer), "that folder doesn't exist on this computer") << path;
      EXPECT_TRUE(log.messages(Level::Error).empty()) << path;
      const auto records = log.records();
      ASSERT_EQ(records.size(), 1U) << path;
      EXPECT_EQ(records[0].level, Level::Info);
      EXPECT_EQ(records[0].target, "orvandel::commands::plugins");
      EXPECT_EQ(records[0].message, "plugin demo: not opening " + path + ": not a local folder");
    }
  }
  EXPECT_TRUE(opened_items().empty());

  // The flag only lifts the need for a picked folder: outside is refused without it and opened
  // with it, while Sub opens without it. The refused call leaves no entry in the list.
  EXPECT_EQ(message(with_path("plugin_open_folder", outside, "\"confirmed\": false")),
            "that folder isn't in a folder picked for this plugin");
  EXPECT_EQ(with_path("plugin_open_folder", outside, "\"confirmed\": true").json, "null");
  EXPECT_EQ(with_path("plugin_open_folder", assets / "Sub", "\"confirmed\": false").json, "null");
  EXPECT_EQ(opened_items(),
            (std::vector<std::string>{"open:" + outside.string(), "open:" + (assets / "Sub").string()}));

  // Without `confirmed` the argument decoding refuses the call.
  const shell::FakeAnswer missing = with_path("plugin_open_folder", assets);
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.json, ::testing::HasSubstr("confirmed"));
  EXPECT_EQ(opened_items().size(), 2U);
}

TEST_F(PluginFolders, EveryCommandNeedsAnEnabledPluginWithFilesRead) {
  const fs::path assets = tree / "Assets";
  fs::create_directories(assets);
  const std::string path = "\"path\": " + json_text(assets.string());
  struct Command {
    std::string name;
    std::string more;
  };
  // Every command gets complete arguments, so a refusal can't come from decoding them. No dialog
  // is scripted for picking, as the refusal has to come first.
  const std::vector<Command> commands = {
      {"plugin_folders", ""},
      {"plugin_pick_folder", ""},
      {"plugin_forget_folder", "\"folder\": " + json_text(assets.string())},
      {"plugin_in_folders", path},
      {"plugin_check_file", path},
      {"plugin_open_folder", path + ", \"confirmed\": true"},
  };
  const std::string untouched = read_file(state_file);
  for (const Command& c : commands) {
    EXPECT_EQ(message(call_for(c.name, "off", c.more)), "plugin is not installed or not enabled") << c.name;
    EXPECT_EQ(message(call_for(c.name, "noread", c.more)), R"(plugin "noread" was not granted "files:read")") << c.name;
  }
  // Forgetting writes the file even when it removes nothing, so unchanged bytes show that the
  // refused calls stopped before writing.
  EXPECT_EQ(read_file(state_file), untouched);
  EXPECT_TRUE(opened_items().empty());
}

}  // namespace plugins_folders_test
