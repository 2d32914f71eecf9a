// The template commands and the `.unitypackage` pickers through the
// dispatcher with JSON arguments: argument refusals before anything is
// written, the answer of a saved template, lookups in the published list,
// removal into a temporary trash, and the options and answers of the pickers.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/range.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/templates/commands.hpp>
#include <orvandel/commands/environment/templates/pickers.hpp>
#include <orvandel/commands/environment/templates/save.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/templates/templates_state.hpp>

#include <support/testing/scoped_env.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"

namespace template_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace log = support::log;
namespace tpl = orvandel::templates;
namespace cmds = orvandel::commands::environment::templates;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::testing::ScopedEnv;

constexpr std::string_view kNotFound = "Template with such id not found (this is bug)";
// Used as the base of the saved templates, and as an id that get and remove must not find.
constexpr std::string_view kAvatars = "com.quenwick7.velmoth.viroze.avatars";

// Connects the template commands to a fake shell, two real thread pools and a temporary data
// folder. The tests share the published template list with the commands, so they can set it
// directly or build it from disk.
class TemplateCommands : public ::testing::Test {
 protected:
  TemplateCommands() : dispatcher(*workers), script(fake.script_dialogs()) {
    fs::create_directories(data);
    fs::create_directories(home);
    // The pickers are expected to name this window as the owner of their dialogs.
    fake.open_window("main");
    cmds::define_template_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(data)).has_value());
    // The state is shared and not handed over, so a list published by the test is the one the
    // commands look in.
    EXPECT_TRUE(fake.app()->state().manage_shared(templates).has_value());
  }
  // Ends the pools while the dispatcher and the fake shell still exist. Left to member order they
  // would go after both, because they are declared first.
  ~TemplateCommands() override {
    workers.reset();
    blocking.reset();
  }

  orvandel::shell::FakeAnswer call(std::string name, std::string_view args) {
    return fake.call(std::move(name), j(args)).wait();
  }
  // A failure can arrive as an object with a `message` or as a plain string, and this reduces both
  // to their text. Other shapes give the raw JSON, so a failed comparison still shows what came
  // back.
  static std::string failure_text(const orvandel::shell::FakeAnswer& answer) {
    const json::Value v = answer.value();
    if (const json::Object* o = v.if_object()) {
      if (const json::Value* m = o->find("message")) return std::string(m->if_string() ? *m->if_string() : "");
    }
    if (const json::String* s = v.if_string()) return std::string(*s);
    return answer.json;
  }
  static std::string quoted(std::string_view text) { return json::to_compact(json::Value(text)); }

  fs::path templates_folder() const { return data / tpl::templates_folder; }
  // A folder that doesn't exist counts as empty, since iterating over it would throw. The set
  // gives a fixed order whatever order the file system lists in.
  std::set<std::string> files() const {
    std::set<std::string> out;
    if (!fs::exists(templates_folder())) return out;
    for (const auto& e : fs::directory_iterator(templates_folder())) out.insert(e.path().filename().string());
    return out;
  }
  /// Builds the list from disk, as the creation information does, and publishes it.
  void publish_from_disk() {
    // Uses its own file access on the same data folder, so it sees just what the commands have
    // left on disk.
    auto list = tpl::load_templates(velmoth_vpm::io::DefaultEnvironmentIo(data), {}, *blocking);
    ASSERT_TRUE(list.has_value());
    templates->publish(std::move(*list));
  }
  // Returns the first match, or "(none)", which then makes the following lookup fail with a
  // readable id.
  std::string id_of(std::string_view display_name) const {
    for (const auto& t : templates->current()->templates) {
      if (t.display_name == display_name) return t.id;
    }
    return "(none)";
  }
  // Keeps only the messages logged under the template commands' own target, so other parts that
  // log during a call can't upset the exact comparisons.
  std::vector<std::string> lines(log::Level level) const {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
      if (r.target == cmds::templates_commands_target && r.level == level) out.push_back(r.message);
    }
    return out;
  }

  // Must stay first: the folders and environment values below are built from it in declaration
  // order.
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path home = dir.path() / "home";
  ScopedEnv home_env{"HOME", home.string()};
  // Puts the user's trash inside the temporary folder, where the removal test looks for it under
  // `xdg/Trash`.
  ScopedEnv xdg_env{"XDG_DATA_HOME", (dir.path() / "xdg").string()};
  log::CaptureSink capture;
  std::shared_ptr<tpl::TemplatesState> templates = std::make_shared<tpl::TemplatesState>();
  // Declared before the dispatcher, whose construction takes this pool.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
  // Refers to the dialogs inside `fake`, so it has to be declared after it.
  orvandel::shell::DialogScript& script;
};

TEST_F(TemplateCommands, SaveTakesAMissingOrNullIdAsANewTemplate) {
  // The first value leaves the key out altogether, the second sends an explicit null.
  for (std::string_view id : {std::string_view(""), std::string_view(R"("id":null,)")}) {
    auto answer = call("environment_save_template",
                       fmt::format(R"({{{}"base":"{}","name":"T","unityRange":"*","vpmPackages":[],"unityPackages":[]}})",
                                   id, kAvatars));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
  }
  // Both saves use the name "T". The second gets the suffix `_1` instead of replacing the first
  // file.
  EXPECT_EQ(files(), (std::set<std::string>{"T.orvandel-template", "T_1.orvandel-template"}));
}

TEST_F(TemplateCommands, SaveRefusesBadPackageArgumentsBeforeWritingAnything) {
  // In turn: a pair with one item, one with three, a number as the range, a null name, a string in
  // place of a pair, and an object in place of the list.
  for (std::string_view packages : {R"([["com.a"]])", R"([["com.a","1.0.0","x"]])", R"([["com.a",1]])",
                                    R"([[null,"1.0.0"]])", R"(["com.a"])", R"({"com.a":"1.0.0"})"}) {
    auto answer = call("environment_save_template",
                       fmt::format(R"({{"base":"{}","name":"T","unityRange":"*","vpmPackages":{},"unityPackages":[]}})",
                                   kAvatars, packages));
    EXPECT_FALSE(answer.ok) << packages;
    EXPECT_TRUE(failure_text(answer).starts_with("invalid args `vpmPackages` for command `environment_save_template`: "))
        << failure_text(answer);
  }
  // The Unity range is refused by the save itself; that answer is its error, unchanged.
  auto bad_range = call("environment_save_template",
                        fmt::format(R"({{"base":"{}","name":"T","unityRange":"??","vpmPackages":[],"unityPackages":[]}})",
                                    kAvatars));
  EXPECT_FALSE(bad_range.ok);
  EXPECT_TRUE(failure_text(bad_range).starts_with("Bad Unity Version Range (?\?): ")) << failure_text(bad_range);
  // Not even the folder may be created by the refused saves.
  EXPECT_FALSE(fs::exists(templates_folder()));
}

TEST_F(TemplateCommands, ASavedTemplateReadsBackAsTheEditorSentIt) {
  // `com.z` is sent twice. The later range `^2.0.0` wins, but the entry keeps its first place
  // ahead of `com.a`, so the answer follows the order sent and isn't sorted by name.
  auto saved = call("environment_save_template",
                    fmt::format(R"({{"base":"{}","name":"Mine","unityRange":">=2022.3",)"
                                R"("vpmPackages":[["com.z","^1.0.0"],["com.a","1.2.3"],["com.z","^2.0.0"]],)"
                                R"("unityPackages":["Assets/b.unitypackage","a.unitypackage"]}})",
                                kAvatars));
  ASSERT_TRUE(saved.ok) << saved.json;
  publish_from_disk();
  auto got = call("environment_get_pellix_template", fmt::format(R"({{"id":{}}})", quoted(id_of("Mine"))));
  ASSERT_TRUE(got.ok) << got.json;
  // The answer has ranges as the parser writes them out, which may differ from the text sent, so
  // the expected text takes the same route.
  const auto range = [](std::string_view t) { return quoted(velmoth_vpm::version::VersionRange::parse(t)->to_string()); };
  EXPECT_EQ(got.json, fmt::format(R"({{"display_name":"Mine","base":"{}","unity_version":{},)"
                                  R"("vpm_dependencies":{{"com.z":{},"com.a":{}}},)"
                                  R"("unity_packages":["Assets/b.unitypackage","a.unitypackage"]}})",
                                  kAvatars, range(">=2022.3"), range("^2.0.0"), range("1.2.3")));
}

TEST_F(TemplateCommands, TheAnswerOfATemplateWithoutRangeOrPackages) {
  // These templates are published straight from memory and have no source file, which shows that
  // get answers from the list's content alone.
  tpl::ProjectTemplate bare{.display_name = "Bare", .id = "com.example.bare"};
  bare.content = tpl::PellixTemplateContent{.display_name = "Bare", .base = {"com.example.base"}};
  tpl::ProjectTemplate odd{.display_name = "Odd", .id = "com.example.odd"};
  odd.content = tpl::PellixTemplateContent{.display_name = "Odd \"q\"", .base = {std::string(kAvatars)}};
  // The byte `\xe9` isn't valid UTF-8 on its own. The answer has U+FFFD in its place, and the
  // package stays in the list.
  odd.content->unity_packages = {fs::path("/p/caf\xe9.unitypackage"), fs::path("/p/ok.unitypackage")};
  templates->publish({bare, odd});

  EXPECT_EQ(call("environment_get_pellix_template", R"({"id":"com.example.bare"})").json,
            R"({"display_name":"Bare","base":"com.example.base","unity_version":null,"vpm_dependencies":{},"unity_packages":[]})");
  const json::Value odd_answer = call("environment_get_pellix_template", R"({"id":"com.example.odd"})").value();
  EXPECT_EQ(odd_answer, j(fmt::format(R"({{"display_name":"Odd \"q\"","base":"{}","unity_version":null,)"
                                      R"("vpm_dependencies":{{}},"unity_packages":["/p/caf\uFFFD.unitypackage","/p/ok.unitypackage"]}})",
                                      kAvatars)));
}

TEST_F(TemplateCommands, GetAndRemoveFindOnlyPublishedTemplatesWithAFile) {
  // Get and remove must refuse an id with the same message, so each id is tried on both.
  const auto both = [&](std::string_view id) {
    for (std::string_view command : {"environment_get_pellix_template", "environment_remove_template"}) {
      auto answer = call(std::string(command), fmt::format(R"({{"id":{}}})", quoted(id)));
      EXPECT_FALSE(answer.ok) << command << " " << id;
      EXPECT_EQ(failure_text(answer), kNotFound) << command << " " << id;
    }
  };
  both(kAvatars);  // nothing published yet
  // A template in the older form, a whole folder instead of a single file. It appears in the
  // published list but can be neither read nor removed through these commands.
  const fs::path legacy = data / "Templates" / "Old";
  write_file(legacy / "package.json", "{}");
  write_file(legacy / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  publish_from_disk();
  const std::string legacy_id = "com.quenwick7.velmoth.zur.Old";
  // Makes sure the folder template really is listed; otherwise the refusals below would prove only
  // that the id is unknown.
  ASSERT_EQ(id_of("Old"), legacy_id);
  // The last id is the avatars id in capitals, so a change of letter case doesn't get a different
  // answer.
  for (std::string_view id : {kAvatars, std::string_view("com.quenwick7.velmoth.blank"), std::string_view(legacy_id),
                              std::string_view("COM.QUENWICK7.VELMOTH.VIROZE.AVATARS")}) {
    both(id);
  }
  EXPECT_TRUE(fs::is_regular_file(legacy / "package.json"));
  // The id argument is required.
  EXPECT_TRUE(failure_text(call("environment_remove_template", "{}"))
                  .starts_with("invalid args `id` for command `environment_remove_template`"));
}

TEST_F(TemplateCommands, RemoveMovesTheFileToTheTrashAndASecondRemoveReportsTheTrashError) {
  auto saved = call("environment_save_template",
                    fmt::format(R"({{"base":"{}","name":"Gone","unityRange":"*","vpmPackages":[],"unityPackages":[]}})",
                                kAvatars));
  ASSERT_TRUE(saved.ok);
  publish_from_disk();
  const std::string id = id_of("Gone");
  const fs::path file = templates_folder() / "Gone.orvandel-template";
  // Read before the removal, to show later that the trashed file is the same one and wasn't
  // rewritten.
  const std::string bytes = read_file(file);
  // Drops what the save logged, so the exact list of messages below covers the removal alone.
  capture.clear();

  auto removed = call("environment_remove_template", fmt::format(R"({{"id":{}}})", quoted(id)));
  ASSERT_TRUE(removed.ok) << removed.json;
  EXPECT_EQ(removed.json, "null");
  EXPECT_FALSE(fs::exists(file));
  const fs::path trash = dir.path() / "xdg" / "Trash";
  EXPECT_EQ(read_file(trash / "files" / "Gone.orvandel-template"), bytes);
  // The trash keeps a `.trashinfo` record beside each file, which file managers need to restore
  // it.
  EXPECT_TRUE(fs::is_regular_file(trash / "info" / "Gone.orvandel-template.trashinfo"));
  EXPECT_EQ(lines(log::Level::Info),
            (std::vector<std::string>{"deleting template " + id, "removed template directory: " + file.string()}));

  // Until the list is built again, get still answers the old content.
  auto got = call("environment_get_pellix_template", fmt::format(R"({{"id":{}}})", quoted(id)));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(std::string(*got.value().if_object()->find("display_name")->if_string()), "Gone");

  capture.clear();
  // The list still has the id although the file has gone, so this call passes the lookup and fails
  // at the trash step.
  auto again = call("environment_remove_template", fmt::format(R"({{"id":{}}})", quoted(id)));
  EXPECT_FALSE(again.ok);
  const std::vector<std::string> errors = lines(log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_TRUE(errors[0].starts_with("failed to remove template: ")) << errors[0];
  // The caller gets the same text as the log, without the leading "failed to remove template: ".
  EXPECT_EQ(failure_text(again), errors[0].substr(std::string_view("failed to remove template: ").size()));
  EXPECT_NE(failure_text(again), kNotFound);
}

// Each entry is published and has content, so the lookup by id succeeds and only the source path
// can cause the refusal.
TEST_F(TemplateCommands, RemoveRefusesASourceThatIsNotAFileOfTheTemplatesFolder) {
  const fs::path outside = dir.path() / "outside.orvandel-template";
  write_file(outside, "keep");
  fs::create_directories(templates_folder());
  // The link lies in the templates folder and has the right extension, but its target is
  // elsewhere, so the name alone isn't enough to be accepted.
  fs::create_symlink(outside, templates_folder() / "link.orvandel-template");
  fs::create_directories(templates_folder() / "folder.orvandel-template");
  // Fills in the content for every entry, leaving the source path as the one thing that differs.
  const auto entry = [](std::string id, fs::path source) {
    tpl::ProjectTemplate t{.display_name = id, .id = id, .source_path = std::move(source)};
    t.content = tpl::PellixTemplateContent{.display_name = t.id, .base = {"com.example.base"}};
    return t;
  };
  templates->publish({entry("com.example.link", "velmoth/templates/link.orvandel-template"),
                      entry("com.example.folder", "velmoth/templates/folder.orvandel-template"),
                      entry("com.example.outside", outside),
                      entry("com.example.up", "velmoth/templates/../../outside.orvandel-template")});
  for (std::string_view id : {"com.example.link", "com.example.folder", "com.example.outside", "com.example.up"}) {
    auto answer = call("environment_remove_template", fmt::format(R"({{"id":"{}"}})", id));
    EXPECT_EQ(failure_text(answer), kNotFound) << id;
  }
  // Neither the link's target nor the link and the folder themselves may be touched by the refused
  // calls.
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_TRUE(fs::is_symlink(templates_folder() / "link.orvandel-template"));
  EXPECT_TRUE(fs::is_directory(templates_folder() / "folder.orvandel-template"));
}

TEST_F(TemplateCommands, TheSinglePickerStartsNearTheGivenPathAndAnswersTheChoice) {
  fs::create_directories(dir.path() / "pkgs");
  write_file(dir.path() / "pkgs" / "a.unitypackage", "x");
  struct Case {
    std::string current;
    fs::path start;
  };
  // The dialog starts in the nearest existing folder above the given path. For
  // `pkgs/gone/deeper.unitypackage` the folder `gone` is missing, so it climbs to `pkgs`. A
  // relative path with no existing folder and an empty path both fall back to the home folder.
  const std::vector<Case> cases = {
      {(dir.path() / "pkgs" / "a.unitypackage").string(), dir.path() / "pkgs"},
      {(dir.path() / "pkgs" / "gone" / "deeper.unitypackage").string(), dir.path() / "pkgs"},
      {"no-such-relative/child.unitypackage", home},
      {"", home},
  };
  for (const Case& c : cases) {
    // No answer has been scripted yet, so the fake dialog ends without a choice. That is a normal
    // answer here and not an error.
    EXPECT_EQ(call("environment_pick_unity_package", fmt::format(R"({{"current":{}}})", quoted(c.current))).value(),
              j(R"({"type":"NoFolderSelected"})"))
        << c.current;
    // The script keeps every dialog asked so far, so the last one belongs to the call just made.
    const auto asked = script.asked().back();
    EXPECT_EQ(asked.kind, "pick_files");
    EXPECT_EQ(asked.window, "main");
    EXPECT_TRUE(asked.options.title.empty());
    EXPECT_FALSE(asked.options.multiple);
    EXPECT_EQ(asked.options.start_folder, std::optional<fs::path>(c.start)) << c.current;
    ASSERT_EQ(asked.options.filters.size(), 1u);
    EXPECT_EQ(asked.options.filters[0].name, "Unity Package");
  }
  script.answer({fs::path("/p/My Pack.unitypackage")});
  EXPECT_EQ(call("environment_pick_unity_package", R"({"current":""})").value(),
            j(R"({"type":"Successful","new_path":"/p/My Pack.unitypackage"})"));
  // A path that isn't valid UTF-8 can't be handed to the page unchanged, so the single picker
  // reports it as invalid.
  script.answer({fs::path("/p/caf\xe9.unitypackage")});
  EXPECT_EQ(call("environment_pick_unity_package", R"({"current":""})").value(), j(R"({"type":"InvalidSelection"})"));
  EXPECT_TRUE(failure_text(call("environment_pick_unity_package", "{}"))
                  .starts_with("invalid args `current` for command `environment_pick_unity_package`"));
}

TEST_F(TemplateCommands, TheSeveralFilesPickerAnswersPathsInDialogOrder) {
  // A dialog closed without a choice gives an empty list, where the single picker has a separate
  // answer type for it.
  EXPECT_EQ(call("environment_pick_unity_packages", "{}").json, "[]");
  const auto asked = script.asked().back();
  EXPECT_EQ(asked.kind, "pick_files");
  EXPECT_TRUE(asked.options.multiple);
  EXPECT_FALSE(asked.options.start_folder.has_value());
  ASSERT_EQ(asked.options.filters.size(), 1u);
  EXPECT_EQ(asked.options.filters[0].name, "Unity Package");

  // The names are out of alphabetical order on purpose, to show that the answer isn't sorted. The
  // middle path has the invalid byte that the single picker refuses; here it is replaced with
  // U+FFFD and the other files still come through.
  script.answer({fs::path("/p/z.unitypackage"), fs::path("/p/caf\xe9.unitypackage"), fs::path("/p/a.UnityPackage")});
  EXPECT_EQ(call("environment_pick_unity_packages", "{}").value(),
            j(R"(["/p/z.unitypackage","/p/caf\uFFFD.unitypackage","/p/a.UnityPackage"])"));
}

TEST(TemplatePickerFilter, AdmitsTheExtensionInAnyLetterCaseOnly) {
  const auto filter = cmds::unity_package_filter();
  ASSERT_EQ(filter.patterns.size(), 1u);
  const auto matches = [&](std::string_view name) {
    // With no flags `fnmatch` compares letter case exactly, so the pattern itself has to cover
    // both cases. Without the period flag a wildcard also matches a leading dot, which is why a
    // file named just `.unitypackage` is admitted.
    return ::fnmatch(filter.patterns[0].c_str(), std::string(name).c_str(), 0) == 0;
  };
  for (std::string_view name : {"a.unitypackage", "a.UNITYPACKAGE", "b.UnityPackage", ".unitypackage"}) {
    EXPECT_TRUE(matches(name)) << name;
  }
  // The pattern must match the whole name, so anything after the extension fails, and
  // `unitypackage` fails for want of the dot.
  for (std::string_view name : {"a.unitypackage.zip", "a.unity", "unitypackage", "a.unitypackagex"}) {
    EXPECT_FALSE(matches(name)) << name;
  }
}

}  // namespace template_commands_test
