// The package tag, hidden package, nickname and custom order commands through
// real calls of the dispatcher on the interface configuration of a temporary
// data folder, and the rename and delete of a tag on configuration records.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/debug.hpp>

#include <orvandel/commands/environment/config/arms.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/package_tags.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../support/config_text.hpp"
#include "../support/temp_dir.hpp"

namespace package_preference_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace commands = orvandel::commands;
namespace prefs = orvandel::commands::environment::config;
namespace shell = orvandel::shell;
using orvandel::config::GuiConfig;
using orvandel::state::GuiConfigState;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

using orvandel::testing::j;
using orvandel::testing::stored;

// A text that does not parse marks the test as failed and yields a default configuration, so the
// caller can go on without a check of its own.
GuiConfig parse_config(std::string_view text) {
  auto config = GuiConfig::parse(text);
  EXPECT_TRUE(config.has_value()) << text;
  return config ? std::move(*config) : GuiConfig();
}

/// The compact text of `key` as `config` writes it.
std::optional<std::string> stored(const GuiConfig& config, std::string_view key) {
  // Goes through the real writer and then the overload for text, so a comparison sees what would
  // be stored in the file and not the fields in memory.
  auto text = config.to_pretty_json();
  EXPECT_TRUE(text.has_value());
  return text ? stored(*text, key) : std::nullopt;
}

/// Every tag-holding key of the rename and delete tables, with each kind of holder.
constexpr std::string_view tag_fixture = R"({
  "packageTags": {"p.list": ["a", "old", "b"], "p.both": ["new", "old"], "p.twice": ["old", "c", "old"],
                  "p.other": ["x"], "p.solo": ["solo"], "p.empty": [], "p.blank": [" old"]},
  "tagColors": {"old": "#o", "new": "#n", "c": "#c", "lonely": "#l"},
  "tagIcons": {"old": "star", "a": "pin", "b": "flag"},
  "tagsHiddenFromCatalog": ["old", "x"],
  "projectCategoryExclusions": {"/p/a": ["old", "z"], "/p/b": ["z"]},
  "projectCategoryOrder": {"/p/a": ["new", "old", "z"], "/p/b": ["z"]},
  "knownPackageTags": ["old", "a"]
})";

// Each row applies one rename to a fresh fixture and compares a single key, so a pair of names
// appears once for each key of interest.
TEST(RenamePackageTag, CarriesTheNameIntoAllSevenKeys) {
  struct Case {
    std::string old_name, new_name;
    std::string_view key;
    std::string want;
  };
  // In a package list the old name is taken out wherever it stands and the new one goes to the
  // end: "p.twice" goes from old, c, old to c, new. Where both names have an icon, the target
  // keeps its own: renaming a to b leaves "flag" and drops "pin".
  const Case cases[] = {
      // Every copy of old goes, new ends the list once.
      {"old", "new", "packageTags",
       R"({"p.blank":[" old"],"p.both":["new"],"p.empty":[],"p.list":["a","b","new"],"p.other":["x"],"p.solo":["solo"],"p.twice":["c","new"]})"},
      // Both named: new keeps its own colour. Old only: the icon moves.
      {"old", "new", "tagColors", R"({"c":"#c","lonely":"#l","new":"#n"})"},
      {"old", "new", "tagIcons", R"({"a":"pin","b":"flag","new":"star"})"},
      {"a", "b", "tagIcons", R"({"b":"flag","old":"star"})"},
      {"c", "d", "tagColors", R"({"d":"#c","lonely":"#l","new":"#n","old":"#o"})"},
      {"old", "new", "tagsHiddenFromCatalog", R"(["new","x"])"},
      {"old", "new", "projectCategoryExclusions", R"({"/p/a":["new","z"],"/p/b":["z"]})"},
      // Replaced in place: an order holding new already holds it twice.
      {"old", "new", "projectCategoryOrder", R"({"/p/a":["new","new","z"],"/p/b":["z"]})"},
      {"old", "new", "knownPackageTags", R"(["a","new"])"},
      // Not known before: not known after.
      {"c", "d", "knownPackageTags", R"(["a","old"])"},
      {"c", "d", "packageTags",
       R"({"p.blank":[" old"],"p.both":["new","old"],"p.empty":[],"p.list":["a","old","b"],"p.other":["x"],"p.solo":["solo"],"p.twice":["old","old","d"]})"},
      // Held only by a colour: the colour moves, nothing else gains the name.
      {"lonely", "found", "tagColors", R"({"c":"#c","found":"#l","new":"#n","old":"#o"})"},
      {"lonely", "found", "knownPackageTags", R"(["a","old"])"},
      // The old name matches byte for byte: blanks count.
      {" old", "x", "packageTags",
       R"({"p.blank":["x"],"p.both":["new","old"],"p.empty":[],"p.list":["a","old","b"],"p.other":["x"],"p.solo":["solo"],"p.twice":["old","c","old"]})"},
      {" old", "x", "knownPackageTags", R"(["a","old"])"},
  };
  for (const Case& c : cases) {
    // The rename changes its argument in place, so every row needs a newly parsed fixture.
    GuiConfig config = parse_config(tag_fixture);
    prefs::rename_package_tag(config, c.old_name, c.new_name);
    EXPECT_EQ(stored(config, c.key), c.want) << c.old_name << " -> " << c.new_name << " in " << c.key;
  }
  // A name that no key holds changes nothing.
  GuiConfig config = parse_config(tag_fixture);
  prefs::rename_package_tag(config, "ghost", "spirit");
  // Compares the whole configuration, so a stray change in a key that the table does not list
  // would show as well.
  EXPECT_EQ(config, parse_config(tag_fixture));
}

TEST(DeletePackageTag, RemovesTheNameFromAllSevenKeys) {
  struct Case {
    std::string tag;
    std::string_view key;
    std::string want;
  };
  // Repeated copies all go: "p.twice" keeps just "c". " old" with its leading blank is another tag
  // and stays.
  const Case cases[] = {
      {"old", "packageTags",
       R"({"p.blank":[" old"],"p.both":["new"],"p.empty":[],"p.list":["a","b"],"p.other":["x"],"p.solo":["solo"],"p.twice":["c"]})"},
      // The last tag of a package takes the entry with it; an empty list read from the file stays.
      {"solo", "packageTags",
       R"({"p.blank":[" old"],"p.both":["new","old"],"p.empty":[],"p.list":["a","old","b"],"p.other":["x"],"p.twice":["old","c","old"]})"},
      {"old", "tagColors", R"({"c":"#c","lonely":"#l","new":"#n"})"},
      {"old", "tagIcons", R"({"a":"pin","b":"flag"})"},
      {"old", "tagsHiddenFromCatalog", R"(["x"])"},
      {"old", "knownPackageTags", R"(["a"])"},
      {"old", "projectCategoryExclusions", R"({"/p/a":["z"],"/p/b":["z"]})"},
      {"old", "projectCategoryOrder", R"({"/p/a":["new","z"],"/p/b":["z"]})"},
      // Emptied, but the projects keep their entries.
      {"z", "projectCategoryExclusions", R"({"/p/a":["old"],"/p/b":[]})"},
      {"z", "projectCategoryOrder", R"({"/p/a":["new","old"],"/p/b":[]})"},
  };
  for (const Case& c : cases) {
    // Parsed anew for each row, since a delete would otherwise be seen by the rows after it.
    GuiConfig config = parse_config(tag_fixture);
    prefs::delete_package_tag(config, c.tag);
    EXPECT_EQ(stored(config, c.key), c.want) << c.tag << " in " << c.key;
  }
}

// Runs commands through the fake shell against a configuration file in a temporary folder. The
// store is not set up here: a test calls `manage` for that, and one test leaves it out on purpose.
class PackagePreferences : public ::testing::Test {
 protected:
  PackagePreferences() : dispatcher(*workers) {
    fake.open_window("main");
    prefs::define_config_arms(dispatcher);
    commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Destroys the worker pool while the dispatcher, the shell and the store still exist, since
  // calls running on it may use them. The default order would destroy it after them.
  ~PackagePreferences() override { workers.reset(); }

  fs::path file() const { return dir / "velmoth/gui-config.json"; }

  GuiConfigState& manage(std::optional<std::string_view> content = std::nullopt) {
    // The file is written before the store is built, so the store finds the content in place.
    // Without content there is no file at the start.
    if (content) write_file(file(), *content);
    // The store is shared with the app, which keeps it alive after this local pointer is gone.
    // That is what keeps `state` and the returned reference valid.
    auto made = std::make_shared<GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(made).has_value());
    state = made.get();
    return *made;
  }

  // Returns without waiting, for tests that need calls in flight; `call` is the same with a wait.
  // The name is moved, so a caller that needs it later passes a copy.
  shell::FakeCall start(std::string name, std::string_view args) { return fake.call(std::move(name), j(args)); }
  shell::FakeAnswer call(std::string name, std::string_view args = "{}") { return start(std::move(name), args).wait(); }

  /// Calls a setter that must answer null.
  void set(std::string name, std::string_view args) {
    // The name is passed as a copy because the failure messages below still use it.
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.json;
    EXPECT_EQ(answer.json, "null") << name << " " << args;
  }

  /// Whether the call is answered while the test holds the writable guard. A
  /// call that waits for the guard would be answered only once it is dropped,
  /// so after a generous bound the guard is dropped and the answer awaited.
  bool answered_while_guard_held(std::string name, std::string_view args) {
    bool answered = false;
    // Lives outside the guarded block so that the answer can still be awaited after the guard is
    // gone.
    shell::FakeCall pending;
    {
      // Holding this guard keeps other writers out. Whatever is answered inside the block did not
      // need it.
      auto guard = state->load_mut();
      pending = start(std::move(name), args);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Stores and tests the answer in one condition, with the answer looked at before the clock.
      // An answer that has arrived therefore counts even when the time has run out.
      while (!(answered = pending.answer_if_any().has_value()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // Reached with the guard dropped, so a call that did wait for it can finish here and the test
    // reports false instead of hanging.
    EXPECT_EQ(pending.wait().json, "null");
    return answered;
  }

  std::vector<std::string> change_records() const {
    std::vector<std::string> out;
    for (auto& r : log.records()) {
      // Keeps the records of settings changes in their order and leaves out what other code logs
      // to the same sink.
      if (r.target == prefs::settings_target) out.push_back(r.message);
    }
    return out;
  }

  // Declared first and so destroyed last: the folder is still there while the store and the pools
  // are being taken down.
  TempDir dir;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  // Declared before `fake`, so this pool outlives the store that the shell's app holds and that
  // was built on it.
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
  // Null until `manage` has run. It does not own the store.
  GuiConfigState* state = nullptr;
};

// No call to `manage` here. Most rows also send arguments that are missing or of the wrong type,
// yet the answer names the absent store, which shows that the store is looked up before the
// arguments are read.
TEST_F(PackagePreferences, WithoutTheStoreCommandsAreRefusedBeforeTheirArguments) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string_view>>{
           {"environment_create_package_tag", R"({"name": 1})"},
           {"environment_rename_package_tag", "{}"},
           {"environment_tag_icons_set", R"({"tag": "t", "icon": 5})"},
           {"environment_get_package_custom_order", "{}"},
           {"environment_project_tag_category_set", "{}"},
           {"environment_get_hidden_packages", "{}"},
       }) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.value(), json::Value("state not managed for field `config` on command `" + command +
                                          "`. You must call `.manage()` before using this command"));
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(PackagePreferences, RefusedArgumentsChangeNothing) {
  const std::string_view content = R"({"tagIcons": {"t": "star"}, "packageNicknames": {"p": "n"}})";
  manage(content);
  // Taken before the refused calls and compared at the end, together with the bytes of the file,
  // so a change in memory without a save would be noticed too.
  const auto before = state->get();
  struct Case {
    std::string command, key;
    std::string_view args;
    std::string reason;
  };
  // Argument names match by exact case: "packageID" leaves packageId missing. Null is refused
  // where a text or a list is required, unlike the icon and colour values, where it means removal.
  // One wrong element, as in ["a", 1], refuses the whole list.
  const Case cases[] = {
      {"environment_tag_icons_set", "icon", R"({"tag": "t", "icon": 5})", "invalid type: integer `5`, expected a string"},
      {"environment_tag_colors_set", "color", R"({"tag": "t", "color": ["#fff"]})", "invalid type: sequence, expected a string"},
      // The arguments are read in order: the first one missing is named.
      {"environment_tag_icons_set", "tag", R"({"icon": "star"})", "command environment_tag_icons_set missing required key tag"},
      {"environment_rename_package_tag", "newName", R"({"oldName": "a"})",
       "command environment_rename_package_tag missing required key newName"},
      {"environment_create_package_tag", "name", R"({"name": null})", "invalid type: unit value, expected a string"},
      {"environment_set_package_tags", "tags", R"({"packageId": "p", "tags": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {"environment_set_package_tags", "packageId", R"({"packageID": "p", "tags": []})",
       "command environment_set_package_tags missing required key packageId"},
      {"environment_set_package_hidden", "hidden", R"({"packageId": "p", "hidden": "yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {"environment_set_package_nickname", "nickname", R"({"packageId": "p"})",
       "command environment_set_package_nickname missing required key nickname"},
      {"environment_set_project_custom_order", "order", R"({"order": "a"})", R"(invalid type: string "a", expected a sequence)"},
      {"environment_set_package_custom_order", "order", R"({"projectPath": "/p", "order": null})",
       "invalid type: unit value, expected a sequence"},
      {"environment_get_package_custom_order", "projectPath", "{}",
       "command environment_get_package_custom_order missing required key projectPath"},
      {"environment_project_tags_excluded_from_category_get", "projectPath", R"({"projectPath": 3})",
       "invalid type: integer `3`, expected a string"},
      {"environment_project_tag_category_set", "isCategory", R"({"projectPath": "/p", "tag": "t", "isCategory": 1})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    // The same frame surrounds each reason. A missing key has the command's name in it twice, once
    // from the frame and once from the reason.
    EXPECT_EQ(answer.value(), json::Value("invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason));
  }
  EXPECT_TRUE(log.records().empty());
  // Compared byte by byte, so even a save that kept the values but changed the spacing would fail.
  EXPECT_EQ(read_file(file()), content);
  EXPECT_EQ(state->get(), before);
}

TEST_F(PackagePreferences, GettersAnswerEmptyValuesForAbsentKeysAndStoredValuesAsStored) {
  struct Case {
    std::string getter;
    std::string_view args;
    std::string empty, filled;
  };
  // Two kinds of storage show up in the filled column. Sets come back sorted by bytes and ignore
  // the order in the file, as with "Tools" before "tools" and "" before " p". Lists such as the
  // custom orders keep their order and their repeated entries.
  const Case cases[] = {
      {"environment_get_package_tags", "{}", "{}", R"({"p":["b","a","b",""],"q":[]})"},
      {"environment_known_package_tags_get", "{}", "[]", R"(["Tools","tools"])"},
      {"environment_tags_hidden_from_catalog_get", "{}", "[]", R"(["h"])"},
      {"environment_tag_icons_get", "{}", "{}", R"({"t":""})"},
      {"environment_tag_colors_get", "{}", "{}", R"({"t":"#fff"})"},
      {"environment_get_hidden_packages", "{}", "[]", R"([""," p"])"},
      {"environment_get_package_nicknames", "{}", "{}", R"({"p":" spaced "})"},
      {"environment_get_project_custom_order", "{}", "[]", R"(["/b","/a","/b"])"},
      {"environment_get_package_custom_order", R"({"projectPath": "/a"})", "[]", R"(["y","x"])"},
      {"environment_project_category_order_get", R"({"projectPath": "/a"})", "[]", R"(["z","y"])"},
      {"environment_project_tags_excluded_from_category_get", R"({"projectPath": "/a"})", "[]", R"(["e","f"])"},
      // Another spelling of the path has no entry.
      {"environment_get_package_custom_order", R"({"projectPath": "/a/"})", "[]", "[]"},
  };
  const std::string_view filled = R"({
    "packageTags": {"p": ["b", "a", "b", ""], "q": []}, "knownPackageTags": ["tools", "Tools"],
    "tagsHiddenFromCatalog": ["h"], "tagIcons": {"t": ""}, "tagColors": {"t": "#fff"},
    "packageHidden": [" p", ""], "packageNicknames": {"p": " spaced "}, "projectCustomOrder": ["/b", "/a", "/b"],
    "packageCustomOrder": {"/a": ["y", "x"]}, "projectCategoryOrder": {"/a": ["z", "y"]},
    "projectCategoryExclusions": {"/a": ["f", "e"]}})";
  // The first content has just an unrelated key, so every getter meets an absent one and must
  // answer an empty list or object instead of an error.
  for (const std::string_view content : {std::string_view(R"({"windowGlass": 10})"), filled}) {
    // A fresh shell for each content, because each has to have a store of its own built on the
    // file just written. The dispatcher is shared between them.
    shell::FakeShell program;
    program.open_window("main");
    commands::install_command_handler(*program.app(), dispatcher);
    write_file(file(), content);
    ASSERT_TRUE(program.app()
                    ->state()
                    .manage_shared(std::make_shared<GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking))
                    .has_value());
    for (const Case& c : cases) {
      auto got = program.call(c.getter, j(c.args)).wait();
      EXPECT_TRUE(got.ok) << c.getter;
      // The file's text selects the expected column. The comparison is on the exact JSON text, so
      // order and spacing count.
      EXPECT_EQ(got.json, content == filled ? c.filled : c.empty) << c.getter << " " << c.args;
    }
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(PackagePreferences, RenameAndDeleteChangeEveryKeyInOneSaveWithTheirRecords) {
  manage(tag_fixture);
  // A copy that is changed alongside the store: after each command the pure function is applied to
  // it, and both the file and the store must agree with the result.
  GuiConfig expected = state->get()->config;

  set("environment_rename_package_tag", R"({"oldName": "old", "newName": "new"})");
  prefs::rename_package_tag(expected, "old", "new");
  EXPECT_EQ(parse_config(read_file(file())), expected);
  EXPECT_EQ(state->get()->config, expected);
  EXPECT_EQ(call("environment_known_package_tags_get").json, R"(["a","new"])");

  set("environment_delete_package_tag", R"({"tag": "new"})");
  // The earlier rename left "new" in several keys, so this delete has something to remove in each
  // of them.
  prefs::delete_package_tag(expected, "new");
  EXPECT_EQ(parse_config(read_file(file())), expected);

  // A name that no key holds: still recorded and saved.
  fs::remove(file());
  set("environment_delete_package_tag", R"({"tag": "ghost"})");
  set("environment_rename_package_tag", R"({"oldName": "ghost", "newName": "spirit"})");
  EXPECT_EQ(parse_config(read_file(file())), expected);

  // A rename is recorded as a pair and a delete as a single name. The two commands for an unknown
  // name leave their records as well.
  EXPECT_EQ(change_records(), (std::vector<std::string>{
                                  R"(Setting rename_package_tag = ("old", "new"))",
                                  R"(Setting delete_package_tag = "new")",
                                  R"(Setting delete_package_tag = "ghost")",
                                  R"(Setting rename_package_tag = ("ghost", "spirit"))",
                              }));
}

TEST_F(PackagePreferences, CreateRenameAndNicknameTrimTheirNames) {
  manage();
  struct Case {
    std::string raw, trimmed;
  };
  // Unicode white space is cut at both ends: the no-break space, the ideographic space and the
  // line separator as well as the tab. The two spaces inside "double  space" stay.
  const Case cases[] = {
      {"\u00A0lead", "lead"},
      {"trail\u3000", "trail"},
      {"\u2028both\t", "both"},
      {"\t double  space \u00A0", "double  space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trimmed);
    // Written through the JSON writer so that the tab and the other special characters reach the
    // command as a valid string literal.
    const std::string raw = json::to_compact(json::Value(c.raw));
    // The trimmed name as the change records show it, in quotes. It is used in three of the four
    // expected records.
    const std::string want = support::text::quote(c.trimmed);
    log.clear();

    set("environment_create_package_tag", fmt::format(R"({{"name": {}}})", raw));
    EXPECT_TRUE(state->get()->config.known_package_tags.contains(c.trimmed));

    set("environment_set_package_tags", R"({"packageId": "p", "tags": ["t"]})");
    set("environment_rename_package_tag", fmt::format(R"({{"oldName": "t", "newName": {}}})", raw));
    // The list was set to just "t" a moment ago, which also overwrites the result of the previous
    // round, so exactly the trimmed new name must be left.
    EXPECT_EQ(state->get()->config.package_tags.at("p"), std::vector<std::string>{c.trimmed});

    set("environment_set_package_nickname", fmt::format(R"({{"packageId": "p", "nickname": {}}})", raw));
    EXPECT_EQ(state->get()->config.package_nicknames.at("p"), c.trimmed);

    // The records carry the name after trimming, not as it was sent. The trimmed value is thus the
    // one that is both stored and logged.
    EXPECT_EQ(change_records(), (std::vector<std::string>{
                                    "Setting create_package_tag = " + want,
                                    R"(Setting package_tags = ("p", ["t"]))",
                                    R"(Setting rename_package_tag = ("t", )" + want + ")",
                                    R"(Setting package_nickname = ("p", )" + want + ")",
                                }));
  }
}

TEST_F(PackagePreferences, EarlyAnswersOfCreateAndRenameTakeNoGuardAndWriteNothing) {
  // "used" is held by a package alone and "known" by the list of known tags alone, so the two
  // refusals to create a tag further down each test one source.
  manage(R"({"packageTags": {"p": ["used"]}, "knownPackageTags": ["known"]})");
  set("environment_set_gui_compact", R"({"guiCompact": true})");  // the file as the program writes it
  const std::string bytes = read_file(file());
  const auto before = state->get();
  // Drops what the preparing command may have logged, so that the check for no records covers just
  // the early answers.
  log.clear();

  // The escapes stand in a raw string, so the JSON parser turns them into characters. The name
  // consists of five white-space characters and is empty once trimmed.
  const std::string blank = R"("\u00a0\u3000\u2028\t ")";
  // Two ways to have nothing to do: a name that is blank after trimming, and a rename whose
  // trimmed target " used\t" equals the old name. Both are settled from the arguments, so they
  // need not wait for the store.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"environment_create_package_tag", R"({"name": )" + blank + "}"},
           {"environment_create_package_tag", R"({"name": ""})"},
           {"environment_rename_package_tag", R"({"oldName": "used", "newName": )" + blank + "}"},
           {"environment_rename_package_tag", R"({"oldName": "used", "newName": " used\t"})"},
       }) {
    EXPECT_TRUE(answered_while_guard_held(command, args)) << command << " " << args;
  }
  // Present already, as a known tag or in a package's list: the guard is given up unsaved.
  set("environment_create_package_tag", R"({"name": "known"})");
  set("environment_create_package_tag", R"({"name": " used "})");
  EXPECT_TRUE(change_records().empty());
  // Equal bytes alone would not rule out a save of the same values; the snapshot compared next
  // covers the state in memory.
  EXPECT_EQ(read_file(file()), bytes);
  EXPECT_EQ(state->get(), before);

  // The lock was given back; letter case makes another tag.
  set("environment_create_package_tag", R"({"name": "Used"})");
  set("environment_create_package_tag", R"({"name": "KNOWN"})");
  // The set is sorted by bytes, which puts upper-case letters before lower-case ones.
  EXPECT_EQ(call("environment_known_package_tags_get").json, R"(["KNOWN","Used","known"])");
}

// Neither the package id nor the tags are trimmed or freed of repeats here, in contrast to the
// commands that create or rename a tag.
TEST_F(PackagePreferences, SetPackageTagsStoresListsAsSentAndAnEmptyListRemoves) {
  manage();
  set("environment_set_package_tags", R"({"packageId": " p ", "tags": [" a", "a", "a", "", "B"]})");
  set("environment_set_package_tags", R"({"packageId": "q", "tags": ["x"]})");
  set("environment_set_package_tags", R"({"packageId": "q", "tags": []})");
  // Removing the file makes the next save visible: clearing the tags of a package that has none
  // must still write it.
  fs::remove(file());
  set("environment_set_package_tags", R"({"packageId": "never", "tags": []})");  // still saved
  // The entry for "q" is gone altogether after its empty list, and "never" has not gained one.
  EXPECT_EQ(stored(read_file(file()), "packageTags"), R"({" p ":[" a","a","a","","B"]})");
  EXPECT_EQ(stored(read_file(file()), "knownPackageTags"), "[]");
  // One record for each call, with the list as it was sent, including the call that changed
  // nothing.
  EXPECT_EQ(change_records(), (std::vector<std::string>{
                                  R"(Setting package_tags = (" p ", [" a", "a", "a", "", "B"]))",
                                  R"(Setting package_tags = ("q", ["x"]))",
                                  R"(Setting package_tags = ("q", []))",
                                  R"(Setting package_tags = ("never", []))",
                              }));
  // Tags set on a package are not created: creating one is answered with nothing.
  log.clear();
  set("environment_create_package_tag", R"({"name": "B"})");
  // "B" is already in the list of package " p ", which is enough for the create command to stop.
  // The known tags therefore stay empty.
  EXPECT_TRUE(change_records().empty());
  EXPECT_EQ(call("environment_known_package_tags_get").json, "[]");
}

TEST_F(PackagePreferences, IconsColoursAndCatalogVisibility) {
  manage();
  struct Map {
    std::string setter, getter, value_key, log_name;
  };
  // Icons and colours follow the same rules, so one body serves both. The names of the commands,
  // of the argument and of the log entry are what differs.
  for (const Map& m : {Map{"environment_tag_icons_set", "environment_tag_icons_get", "icon", "tag_icon"},
                       Map{"environment_tag_colors_set", "environment_tag_colors_get", "color", "tag_color"}}) {
    SCOPED_TRACE(m.setter);
    log.clear();
    set(m.setter, fmt::format(R"({{"tag": "t", "{}": "first"}})", m.value_key));
    set(m.setter, fmt::format(R"({{"tag": "t", "{}": ""}})", m.value_key));  // replaces; the empty text is a value
    set(m.setter, fmt::format(R"({{"tag": "u", "{}": "kept"}})", m.value_key));
    // An empty text is stored as a value in its own right. Removal takes a null or, as the call
    // for "u" below shows, a missing argument.
    EXPECT_EQ(call(m.getter).json, R"({"t":"","u":"kept"})");
    set(m.setter, fmt::format(R"({{"tag": "t", "{}": null}})", m.value_key));
    EXPECT_EQ(call(m.getter).json, R"({"u":"kept"})");
    set(m.setter, R"({"tag": "u"})");
    // From here the file can come back only through the call for "absent", which has nothing to
    // remove but saves anyway.
    fs::remove(file());
    set(m.setter, R"({"tag": "absent"})");
    EXPECT_EQ(stored(read_file(file()), m.setter == "environment_tag_icons_set" ? "tagIcons" : "tagColors"), "{}");
    // The value is recorded as an option: Some("") for the empty text against None for a removal.
    // A null and a missing argument look the same in the record.
    EXPECT_EQ(change_records(), (std::vector<std::string>{
                                    "Setting " + m.log_name + R"( = ("t", Some("first")))",
                                    "Setting " + m.log_name + R"( = ("t", Some("")))",
                                    "Setting " + m.log_name + R"( = ("u", Some("kept")))",
                                    "Setting " + m.log_name + R"( = ("t", None))",
                                    "Setting " + m.log_name + R"( = ("u", None))",
                                    "Setting " + m.log_name + R"( = ("absent", None))",
                                }));
  }

  // Starts the records afresh, since the loop above leaves those of its last round behind.
  log.clear();
  set("environment_tag_catalog_visibility_set", R"({"tag": "h", "hidden": true})");
  set("environment_tag_catalog_visibility_set", R"({"tag": "h", "hidden": true})");
  // Hiding the same tag twice leaves one entry, because the names form a set.
  EXPECT_EQ(call("environment_tags_hidden_from_catalog_get").json, R"(["h"])");
  set("environment_tag_catalog_visibility_set", R"({"tag": "h", "hidden": false})");
  fs::remove(file());
  set("environment_tag_catalog_visibility_set", R"({"tag": "h", "hidden": false})");
  EXPECT_EQ(stored(read_file(file()), "tagsHiddenFromCatalog"), "[]");
  // Repeating a call that has no effect still adds a record, both when hiding and when showing.
  EXPECT_EQ(change_records(), (std::vector<std::string>{
                                  R"(Setting tag_catalog_visibility = ("h", true))",
                                  R"(Setting tag_catalog_visibility = ("h", true))",
                                  R"(Setting tag_catalog_visibility = ("h", false))",
                                  R"(Setting tag_catalog_visibility = ("h", false))",
                              }));
}

TEST_F(PackagePreferences, HiddenPackagesAndNicknames) {
  manage();
  set("environment_set_package_hidden", R"({"packageId": "p", "hidden": true})");
  set("environment_set_package_hidden", R"({"packageId": "p", "hidden": true})");
  set("environment_set_package_hidden", R"({"packageId": " p", "hidden": true})");
  set("environment_set_package_hidden", R"({"packageId": "", "hidden": true})");
  // Ids are compared exactly and not trimmed, so "", " p" and "p" are three packages. The second
  // call for "p" adds nothing.
  EXPECT_EQ(call("environment_get_hidden_packages").json, R"([""," p","p"])");
  set("environment_set_package_hidden", R"({"packageId": " p", "hidden": false})");
  fs::remove(file());
  set("environment_set_package_hidden", R"({"packageId": "never", "hidden": false})");
  // Showing " p" again removed just that id and left "p". Showing an id that was not hidden wrote
  // the file again without adding an entry.
  EXPECT_EQ(stored(read_file(file()), "packageHidden"), R"(["","p"])");

  set("environment_set_package_nickname", R"({"packageId": "p", "nickname": "First"})");
  set("environment_set_package_nickname", R"({"packageId": "p", "nickname": "Second"})");
  set("environment_set_package_nickname", R"({"packageId": "", "nickname": "empty id"})");
  set("environment_set_package_nickname", R"({"packageId": "p ", "nickname": "blank id"})");
  // The second nickname replaced the first. The package ids "" and "p " keep their exact spelling,
  // even though the nicknames themselves are trimmed.
  EXPECT_EQ(call("environment_get_package_nicknames").json, R"({"":"empty id","p":"Second","p ":"blank id"})");
  set("environment_set_package_nickname", R"({"packageId": "p", "nickname": " \u3000 "})");
  set("environment_set_package_nickname", R"({"packageId": "none", "nickname": ""})");
  // A nickname that is blank after trimming removes the entry, which is why "p" is gone. For a
  // package without a nickname, an empty one adds nothing.
  EXPECT_EQ(stored(read_file(file()), "packageNicknames"), R"({"":"empty id","p ":"blank id"})");

  const auto records = change_records();
  // Six calls for hidden packages and six for nicknames, counted in the order they were sent; the
  // getters in between leave no record. This must be an ASSERT because the lines below index into
  // the list.
  ASSERT_EQ(records.size(), 12u);
  EXPECT_EQ(records[1], R"(Setting package_hidden = ("p", true))");
  EXPECT_EQ(records[4], R"(Setting package_hidden = (" p", false))");
  EXPECT_EQ(records[7], R"(Setting package_nickname = ("p", "Second"))");
  // The nickname was sent as blanks around an ideographic space and is recorded as the empty text
  // it was trimmed to.
  EXPECT_EQ(records[10], R"(Setting package_nickname = ("p", ""))");
}

TEST_F(PackagePreferences, OrdersAreStoredAsSentUnderTheExactPath) {
  manage();
  // The three arrays run in parallel: index i picks the setter, its getter and the key in the
  // file. Both kinds of order share the same rules.
  const std::string_view setters[] = {"environment_set_package_custom_order", "environment_project_category_order_set"};
  const std::string_view getters[] = {"environment_get_package_custom_order", "environment_project_category_order_get"};
  const std::string_view keys[] = {"packageCustomOrder", "projectCategoryOrder"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(setters[i]);
    const std::string setter(setters[i]), getter(getters[i]);
    set(setter, R"({"projectPath": "C:\\P", "order": ["b", "", "b", "a"]})");
    set(setter, R"({"projectPath": "C:\\P\\", "order": ["other"]})");
    set(setter, R"({"projectPath": "/empty", "order": ["gone"]})");
    set(setter, R"({"projectPath": "/empty", "order": []})");
    // Inside the raw string the doubled backslash is a JSON escape, so the path has a single one.
    // The list comes back with its empty and repeated entries.
    EXPECT_EQ(call(getter, R"({"projectPath": "C:\\P"})").json, R"(["b","","b","a"])");
    // Paths are matched as plain text: neither another letter case nor the trailing backslash used
    // above finds the same entry.
    EXPECT_EQ(call(getter, R"({"projectPath": "c:\\p"})").json, "[]");
    // The getter answers the same for a stored empty list and for no entry at all. Only the file,
    // checked below, shows that the entry is kept.
    EXPECT_EQ(call(getter, R"({"projectPath": "/empty"})").json, "[]");
    fs::remove(file());
    set(setter, R"({"projectPath": "/empty", "order": []})");
    // An empty order stays as an entry, whereas an empty list of package tags removes its package.
    // "/empty" comes first because the slash sorts before the letter C.
    EXPECT_EQ(stored(read_file(file()), keys[i]), R"({"/empty":[],"C:\\P":["b","","b","a"],"C:\\P\\":["other"]})");
  }
  set("environment_set_project_custom_order", R"({"order": ["/b", "/a", "/b", ""]})");
  EXPECT_EQ(call("environment_get_project_custom_order").json, R"(["/b","/a","/b",""])");
  fs::remove(file());
  set("environment_set_project_custom_order", R"({"order": []})");
  EXPECT_EQ(stored(read_file(file()), "projectCustomOrder"), "[]");
  // The order setters save without leaving a change record, unlike the tag, hidden package and
  // nickname setters.
  EXPECT_TRUE(change_records().empty());
}

TEST_F(PackagePreferences, TagCategoriesKeepTheProjectEntryAndRecordTheTriple) {
  manage();
  set("environment_project_tag_category_set", R"({"projectPath": "C:\\Projects\\A", "tag": "tools", "isCategory": true})");
  // The stored list holds the tags that are not categories. Turning a tag on for a project not
  // seen before therefore adds nothing to the list, but it does create the project's empty entry.
  EXPECT_EQ(stored(read_file(file()), "projectCategoryExclusions"), R"({"C:\\Projects\\A":[]})");
  set("environment_project_tag_category_set", R"({"projectPath": "C:\\Projects\\A", "tag": "tools", "isCategory": false})");
  set("environment_project_tag_category_set", R"({"projectPath": "C:\\Projects\\A", "tag": "tools", "isCategory": false})");
  set("environment_project_tag_category_set", R"({"projectPath": "C:\\Projects\\A", "tag": "Tools", "isCategory": false})");
  // Excluding "tools" twice keeps one copy, and "Tools" counts as another tag. The answer is
  // sorted by bytes.
  EXPECT_EQ(call("environment_project_tags_excluded_from_category_get", R"({"projectPath": "C:\\Projects\\A"})").json,
            R"(["Tools","tools"])");
  set("environment_project_tag_category_set", R"({"projectPath": "C:\\Projects\\A", "tag": "tools", "isCategory": true})");
  set("environment_project_tag_category_set", R"({"projectPath": "C:\\Projects\\A", "tag": "Tools", "isCategory": true})");
  // With both tags turned on again the list is empty, yet the project's entry stays, just as after
  // deleting a tag.
  EXPECT_EQ(stored(read_file(file()), "projectCategoryExclusions"), R"({"C:\\Projects\\A":[]})");
  const auto records = change_records();
  ASSERT_EQ(records.size(), 6u);
  // The path is logged as a quoted text with its backslashes doubled, so the record shows the same
  // spelling as the JSON argument.
  EXPECT_EQ(records[0], R"(Setting project_tag_is_category = ("C:\\Projects\\A", "tools", true))");
  EXPECT_EQ(records[1], R"(Setting project_tag_is_category = ("C:\\Projects\\A", "tools", false))");
}

TEST_F(PackagePreferences, ARenameRacingATagListSetterLosesNeither) {
  manage();
  // The outcome depends on timing, so several rounds give both orders a chance to occur.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Names carry the round number, so colours and hidden tags left by earlier rounds cannot
    // satisfy the checks of this one.
    const std::string old_name = fmt::format("old{}", round), new_name = fmt::format("new{}", round),
                      other = fmt::format("x{}", round);
    set("environment_set_package_tags", fmt::format(R"({{"packageId": "p", "tags": ["{}"]}})", old_name));
    set("environment_tag_colors_set", fmt::format(R"({{"tag": "{}", "color": "#{}"}})", old_name, round));
    set("environment_tag_catalog_visibility_set", fmt::format(R"({{"tag": "{}", "hidden": true}})", old_name));

    // Both calls are in flight together: neither is waited for until the loop has watched the
    // store.
    auto rename = start("environment_rename_package_tag",
                        fmt::format(R"({{"oldName": "{}", "newName": "{}"}})", old_name, new_name));
    auto retag = start("environment_set_package_tags",
                       fmt::format(R"({{"packageId": "p", "tags": ["{}", "{}"]}})", old_name, other));
    // Every snapshot holds the whole rename or none of it.
    while (!rename.answer_if_any() || !retag.answer_if_any()) {
      const auto snapshot = state->get();
      const auto& c = snapshot->config;
      // The rename moves the colour and the catalog entry together. A snapshot with the new name
      // in just one of them would be a half-finished rename.
      EXPECT_EQ(c.tag_colors.contains(new_name), c.tags_hidden_from_catalog.contains(new_name));
      // Since the old name had a colour before the race, each snapshot must find it under exactly
      // one of the two names: not under both, and not lost.
      EXPECT_NE(c.tag_colors.contains(new_name), c.tag_colors.contains(old_name));
      std::this_thread::yield();
    }
    EXPECT_EQ(rename.wait().json, "null");
    EXPECT_EQ(retag.wait().json, "null");

    // Rename first: the later list stands as sent. List first: the rename reaches it.
    const auto& tags = state->get()->config.package_tags.at("p");
    // In round 3 the result is old3, x3 if the rename ran first, or x3, new3 if the list was set
    // first, since a rename takes the old name out and puts the new one at the end. A list without
    // x3 would mean that the setter's change was lost.
    const std::set<std::vector<std::string>> either = {{old_name, other}, {other, new_name}};
    EXPECT_TRUE(either.contains(tags)) << fmt::format("{}", support::text::debug(tags));
    // The list setter does not touch colours, so the colour must have moved whichever call came
    // first.
    EXPECT_EQ(state->get()->config.tag_colors.at(new_name), fmt::format("#{}", round));
    // The last save must hold both changes: the file has to match the store once both calls are
    // answered.
    EXPECT_EQ(parse_config(read_file(file())), state->get()->config);
  }
}

}  // namespace package_preference_commands_test
