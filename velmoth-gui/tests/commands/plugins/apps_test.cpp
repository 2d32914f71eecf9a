// The programs a plugin may start, through real calls of the dispatcher:
// approving and listing (texts kept as given), picking with a scripted
// dialog, a failed save, the grant check before anything else, the search
// over an installed-program source, and the uninstall-registry search on an
// in-memory registry with real install folders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <orvandel/commands/plugins/apps.hpp>

#include "../../support/memory_registry.hpp"
#include "apps_fixture.hpp"

namespace plugins_apps_test {

using namespace plugins_apps_fixture;
namespace os = orvandel::os;
namespace plugins = orvandel::commands::plugins;
using support::log::Level;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// Approval compares texts and not files: the five accepted calls below name two regular files, yet
// four entries result, because only the exact repeat of the first text is dropped. The list keeps
// the order in which the texts first came.
TEST_F(PluginApps, ApprovingKeepsEachTextOnceAsGiven) {
  EXPECT_EQ(call_for("plugin_apps", "demo").json, "[]");
  const fs::path tool = tree / "bin/tool.txt";  // any existing file will do
  write_file(tool, "not a program");
  write_file(tree / "bin/TOOL.txt", "another file here");
  fs::create_symlink(tool, tree / "link");

  // The repeat answers null just like the first call, so a caller can't tell from the answer that
  // nothing was added.
  EXPECT_EQ(approve(tool.string()).json, "null");
  EXPECT_EQ(approve(tool.string()).json, "null");
  EXPECT_EQ(approve((tree / "bin/TOOL.txt").string()).json, "null");
  // Another spelling of the same file, and a link, are texts of their own.
  EXPECT_EQ(approve((tree / "bin/./tool.txt").string()).json, "null");
  EXPECT_EQ(approve((tree / "link").string()).json, "null");
  const Strings approved = {tool.string(), (tree / "bin/TOOL.txt").string(), (tree / "bin/./tool.txt").string(),
                            (tree / "link").string()};
  EXPECT_EQ(apps(), approved);

  fs::create_symlink(tree / "nowhere", tree / "broken");
  // Taken after the accepted calls, so the comparison below the loop shows that none of the five
  // refusals rewrote the state file.
  const std::string before = read_file(state_file);
  // A folder, a missing file, a link to nothing, an empty text, and a text with a NUL inside. The
  // last begins with the path of an existing file, so it would pass if the text were cut at the
  // NUL as a C string is.
  for (const std::string& exe : {(tree / "bin").string(), (tree / "missing").string(), (tree / "broken").string(),
                                 std::string(), tool.string() + std::string(1, '\0') + "x"}) {
    // Cleared in each round, so the single error expected below belongs to this call and shows
    // that a refusal is logged once.
    log.clear();
    EXPECT_EQ(message(approve(exe)), "that program doesn't exist") << exe;
    EXPECT_EQ(log.messages(Level::Error), Strings{"that program doesn't exist"});
  }
  EXPECT_EQ(read_file(state_file), before);
  EXPECT_EQ(apps(), approved);
}

// The scripted dialog hands out queued answers, and an empty queue counts as the user cancelling.
// A picked path goes into the same list as an approved one and is also the command's answer.
TEST_F(PluginApps, PickingAProgramApprovesItAndCancellingWritesNothing) {
  const std::string untouched = read_file(state_file);
  EXPECT_EQ(call_for("plugin_pick_app", "demo").json, "null");  // nothing queued: cancelled
  EXPECT_EQ(read_file(state_file), untouched);
  EXPECT_EQ(call_for("plugin_apps", "demo").json, "[]");

  const fs::path program = tree / "opt/paint";
  write_file(program, "x");
  fake.script_dialogs().answer({program});
  EXPECT_EQ(call_for("plugin_pick_app", "demo").value(), json::Value(program.string()));
  // Picking the same program again still answers its path, while the list checked below keeps one
  // entry.
  fake.script_dialogs().answer({program});
  EXPECT_EQ(call_for("plugin_pick_app", "demo").value(), json::Value(program.string()));
  EXPECT_EQ(apps(), Strings{program.string()});

  const auto asked = fake.script_dialogs().asked();
  // The cancelled call opened a dialog too, so there are three asks for two picks.
  ASSERT_EQ(asked.size(), 3U);
  for (const shell::DialogAsk& ask : asked) {
    EXPECT_EQ(ask.kind, "pick_files");
    EXPECT_EQ(ask.window, "main");
    EXPECT_EQ(ask.options.title, "");
    EXPECT_FALSE(ask.options.start_folder.has_value());
    EXPECT_FALSE(ask.options.multiple);
    ASSERT_EQ(ask.options.filters.size(), 1U);
    EXPECT_EQ(ask.options.filters[0].name, "Program");
    // The pattern takes every name, so a program without an extension, such as "paint" above, can
    // be picked.
    EXPECT_EQ(ask.options.filters[0].patterns, Strings{"*"});
  }
}

/// A tmpfs of `bytes` over `folder` for the life of the guard (root only).
struct SmallMount {
  // The folder is created first because mount needs an existing target. A failed mount doesn't
  // throw; it leaves `mounted` false for the test to check.
  SmallMount(const fs::path& folder, std::uint64_t bytes) : folder(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  // A copied guard would unmount the same folder a second time.
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;
  ~SmallMount() {
    // Runs only after a successful mount, so the guard never detaches a mount it didn't make.
    // MNT_DETACH takes the folder out of the tree even if something still holds a file open on it.
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }
  fs::path folder;
  bool mounted = false;
};

// Both ways of adding a program have to save the whole state. When that save fails, the caller
// gets the error, and the file and the list stay at their last saved content.
TEST_F(PluginApps, AFailedSaveKeepsTheApprovedProgramsAsTheyWere) {
  // The program's folder on a small disk, the state file nearly filling it.
  const SmallMount disk(dir / "velmoth", 32 * 1024);
  // An assertion that stops the test, since on the ordinary disk the saves below would succeed and
  // the expected failures would never come.
  ASSERT_TRUE(disk.mounted) << "needs a small tmpfs (run as root)";
  // The new mount hides whatever the folder held before, so the manifest and the state have to be
  // written onto it.
  write_file(dir / "velmoth/plugins/demo/orvandel-plugin.json",
             R"({"id": "demo", "name": "D", "version": "1.0", "permissions": ["launch"]})");
  plugins::LoadedPluginState state;
  state.entries["demo"] = plugins::PluginStateEntry{.enabled = true, .granted = {"launch"}, .apps = {"/first"}};
  // Padding that makes the state large: 300 texts of 40 letters, each with two quotes and, but for
  // the last, a comma, give at least 300 * 43 - 1 = 12,899 bytes.
  state.entries["padding"].folders.assign(300, std::string(40, 'f'));
  ASSERT_TRUE(plugins::save_state(io, state).has_value());
  const std::string before = read_file(state_file);
  // This size is what makes the next save fail. With 4 KiB pages the disk has eight; a state above
  // 12 KiB takes at least four and the manifest one, so at most three are left for a second copy
  // that needs four.
  ASSERT_GT(before.size(), 12U * 1024);

  const fs::path program = tree / "program";
  write_file(program, "x");
  const shell::FakeAnswer approved = approve(program.string());
  EXPECT_FALSE(approved.ok);
  EXPECT_THAT(message(approved), HasSubstr("failed to save"));
  fake.script_dialogs().answer({program});
  EXPECT_THAT(message(call_for("plugin_pick_app", "demo")), HasSubstr("failed to save"));
  EXPECT_EQ(read_file(state_file), before);
  EXPECT_EQ(apps(), Strings{"/first"});
  Strings left;
  // The order of a directory iterator is unspecified, hence the sort before the comparison.
  for (const auto& e : fs::directory_iterator(dir / "velmoth")) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // The lock file beside the state is made by the first change and stays.
  EXPECT_EQ(left, (Strings{"plugins", "plugins-state.json", "plugins-state.json.lock"}))
      << "no temporary file left beside the state";
}

// Each command is called for three plugin ids that must be refused. The arguments are otherwise
// complete, so nothing but the plugin's standing can be the cause of the error.
TEST_F(PluginApps, EveryCommandNeedsAnEnabledPluginWithLaunch) {
  const fs::path program = tree / "program";
  write_file(program, "x");
  const std::string exe = "\"exe\": " + json_text(program.string());
  struct Command {
    std::string name;
    // Further JSON members that go after the plugin id; empty for commands that take only the id.
    std::string more;
  };
  const std::vector<Command> commands = {
      {"plugin_apps", ""},
      {"plugin_pick_app", ""},
      {"plugin_approve_app", exe},
      {"plugin_find_installed", "\"nameContains\": \"program\""},
      {"plugin_launch", exe + ", \"args\": []"},
  };
  const std::string untouched = read_file(state_file);
  for (const Command& c : commands) {
    // A plugin that is off and one that doesn't exist get the same text; only an enabled plugin
    // without the grant is told which one it lacks.
    EXPECT_EQ(message(call_for(c.name, "off", c.more)), "plugin is not installed or not enabled") << c.name;
    EXPECT_EQ(message(call_for(c.name, "missing", c.more)), "plugin is not installed or not enabled") << c.name;
    EXPECT_EQ(message(call_for(c.name, "nolaunch", c.more)), R"(plugin "nolaunch" was not granted "launch")") << c.name;
  }
  EXPECT_EQ(read_file(state_file), untouched);
  // The loop called the pick command three times, so a dialog opened before the check would show
  // up here.
  EXPECT_TRUE(fake.script_dialogs().asked().empty()) << "a dialog opened before the grant check";
  // A missing argument is refused by the argument decoding.
  EXPECT_THAT(message(call_for("plugin_launch", "demo", exe)), HasSubstr("args"));
  EXPECT_THAT(message(call_for("plugin_find_installed", "demo")), HasSubstr("nameContains"));
}

// The source is replaced by a lambda that records the key it gets, which shows both how the typed
// text is turned into a key and which searches reach the source at all.
TEST_F(PluginApps, FindingInstalledProgramsAsksTheSourceWithTheSearchKey) {
  std::mutex keys_mutex;
  Strings keys;
  plugins::define_app_arms(dispatcher, *blocking, [&](std::string_view key) {
    {
      // The arms get this lambda along with a thread pool, so it may run on another thread than
      // the test; the keys are therefore written and read under the lock.
      const std::lock_guard lock(keys_mutex);
      keys.emplace_back(key);
    }
    // Thrown after the key is recorded, so "broken" still appears among the keys at the end.
    if (key == "broken") throw std::runtime_error("the scan failed");
    return std::vector<os::InstalledProgram>{
        {.name = "Paint", .location = "/opt/paint", .executables = {"/opt/paint/paint", "/opt/paint/x.exe"}},
        {.name = "Paint 2", .version = "2.0", .location = "/opt/p2"},
    };
  });
  const auto find = [&](std::string_view text) {
    return call_for("plugin_find_installed", "demo", "\"nameContains\": " + json_text(text));
  };
  // The typed text is trimmed of a space, a tab and an ideographic space (U+3000), then lowered to
  // "paint". A program without a version gets null, and one without executables gets an empty
  // array, not a missing member.
  EXPECT_EQ(
      find(" \tPaInT\xe3\x80\x80").json,
      R"([{"name":"Paint","version":null,"location":"/opt/paint","executables":["/opt/paint/paint","/opt/paint/x.exe"]},)"
      R"({"name":"Paint 2","version":"2.0","location":"/opt/p2","executables":[]}])");
  // A failed scan answers nothing found.
  EXPECT_EQ(find("BROKEN").json, "[]");
  // Letters are counted after trimming: "  ab  " has six characters but leaves two. The last text
  // is three bytes long, yet it is one letter and a no-break space, so counting its bytes would
  // let it through.
  for (const char* text : {"  ab  ", "", " \t ", "a\xc2\xa0"}) {
    EXPECT_EQ(message(find(text)), "search for at least 3 letters") << text;
  }
  const std::lock_guard lock(keys_mutex);
  // Six searches were made and two keys arrived, so the four short ones were refused before the
  // source was asked.
  EXPECT_EQ(keys, (Strings{"paint", "broken"}));
}

// The scan reads the uninstall entries of three keys from a table in memory and looks for
// executables in folders on disk. Display names are matched against a key prepared by the same
// function as for the command.
TEST(PluginInstalledRegistry, SearchKeysOverTheUninstallEntries) {
  using Value = os::RegistryValue;
  using Type = Value::Type;
  using SubKey = orvandel::testing::MemoryRegistry::SubKey;
  TempDir dir;
  const fs::path krita = dir / "Krita";
  // Only "App.EXE" counts as an executable: the extension is compared without regard to case,
  // "tool.exe.bak" ends in another extension, and ".exe" is a bare name without one.
  for (const char* name : {"App.EXE", "tool.exe.bak", ".exe", "readme.txt", "krita"}) write_file(krita / name, "x");
  const std::string app = (krita / "App.EXE").string();
  const auto text = [](std::string t) { return Value{Type::String, {std::move(t)}}; };
  const auto entry = [](std::string name, std::vector<std::pair<std::string, Value>> values, bool opens = true) {
    SubKey sub{.name = std::move(name), .opens = opens};
    for (auto& [key, value] : values) sub.values.emplace(key, value);
    return sub;
  };
  orvandel::testing::MemoryRegistry table;
  // Of these entries "a" and "multi" can be found. The others lack a location, have an empty one,
  // hold a name that isn't text, or can't be opened. The strings of a multi-string name are joined
  // with a line end.
  table.keys[{os::RegistryRoot::LocalMachine, std::string(os::UNINSTALL_KEYS[0].subkey)}] = {
      entry("a", {{"DisplayName", text("Krita Studio")},
                  {"InstallLocation", text(krita.string())},
                  {"DisplayVersion", text("5.2")}}),
      entry("no-location", {{"DisplayName", text("Krita Plugins")}}),
      entry("empty-location", {{"DisplayName", text("Krita Empty")}, {"InstallLocation", text("")}}),
      entry("name-of-other-type",
            {{"DisplayName", Value{Type::Other, {"Krita Other"}}}, {"InstallLocation", text("/opt/other")}}),
      entry("multi", {{"DisplayName", Value{Type::MultiString, {"Krita", "Suite"}}},
                      {"InstallLocation", Value{Type::ExpandString, {(dir / "missing").string()}}}}),
      entry("closed", {{"DisplayName", text("Krita Closed")}, {"InstallLocation", text("/opt/closed")}}, false),
  };
  // "a32" repeats the location of "a" and is dropped, as the first entry for a location wins.
  // Locations are compared as text, so another case or a trailing slash makes a separate program.
  // A version that isn't text is left empty.
  table.keys[{os::RegistryRoot::LocalMachine, std::string(os::UNINSTALL_KEYS[1].subkey)}] = {
      entry("a32", {{"DisplayName", text("Krita (32-bit)")}, {"InstallLocation", text(krita.string())}}),
      entry("case", {{"DisplayName", text("Krita Case")},
                     {"InstallLocation", text((dir / "KRITA").string())},
                     {"DisplayVersion", Value{Type::Other, {"1"}}}}),
      entry("slash", {{"DisplayName", text("Krita Slash")}, {"InstallLocation", text(krita.string() + "/")}}),
  };
  table.keys[{os::RegistryRoot::CurrentUser, std::string(os::UNINSTALL_KEYS[2].subkey)}] = {
      entry("user", {{"DisplayName", text("Editor \xc4\x86\xc3\xa9")}, {"InstallLocation", text("/home/u/editor")}}),
      entry("user-krita", {{"DisplayName", text("krita nightly")}, {"InstallLocation", text("/home/u/krita")}}),
  };
  const os::InstalledProgram studio{
      .name = "Krita Studio", .version = "5.2", .location = krita.string(), .executables = {app}};
  const os::InstalledProgram suite{.name = "Krita\nSuite", .location = (dir / "missing").string()};
  const os::InstalledProgram other_case{.name = "Krita Case", .location = (dir / "KRITA").string()};
  const os::InstalledProgram slash{.name = "Krita Slash", .location = krita.string() + "/", .executables = {app}};
  const os::InstalledProgram nightly{.name = "krita nightly", .location = "/home/u/krita"};
  const os::InstalledProgram editor{.name = "Editor \xc4\x86\xc3\xa9", .location = "/home/u/editor"};

  // The key may match anywhere in the name: the third search trims to "ita stud" and finds "Krita
  // Studio", and "suite" matches after the line end in the joined name.
  const struct {
    const char* search;
    std::optional<std::vector<os::InstalledProgram>> found;  // none: refused
  } cases[] = {
      {"  kr  ", std::nullopt},
      {"KRITA", std::vector{studio, suite, other_case, slash, nightly}},
      {"\xe3\x80\x80ita stud\xc2\xa0", std::vector{studio}},
      {"suite", std::vector{suite}},
      {"\xc4\x86\xc3\xa9", std::vector{editor}},
      {"\xc4\x87\xc3\xa9", std::vector<os::InstalledProgram>{}},  // other letters are not folded
      {"closed", std::vector<os::InstalledProgram>{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    const std::optional<std::string> key = plugins::installed_search_key(c.search);
    ASSERT_EQ(key.has_value(), c.found.has_value());
    if (key && c.found) {
      // Whole vectors are compared, so the order counts as well: the entries come key by key in
      // the order of UNINSTALL_KEYS, and within a key in table order.
      EXPECT_EQ(os::registry_programs(table.reader(), *key, plugins::exe_files_in), *c.found);
    }
  }
  // The scan is the same for every key: nothing is kept between calls.
  EXPECT_EQ(os::registry_programs(table.reader(), "studio", plugins::exe_files_in), std::vector{studio});
}

}  // namespace plugins_apps_test
