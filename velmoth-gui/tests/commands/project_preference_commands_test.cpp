// The project decoration, status, colour and type commands, the template
// favourites and the last project tab, and the log folder and log level
// commands, through real calls of the dispatcher on the interface
// configuration and the project logs of a temporary data folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/environment/config/arms.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/project_types.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../support/config_text.hpp"
#include "../support/temp_dir.hpp"

namespace project_preference_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace commands = orvandel::commands;
namespace prefs = orvandel::commands::environment::config;
namespace project_logs = orvandel::commands::project_logs;
namespace logging = orvandel::logging;
namespace shell = orvandel::shell;
using orvandel::state::GuiConfigState;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;
using velmoth_vpm::io::DefaultEnvironmentIo;

using orvandel::testing::j;
using orvandel::testing::stored;

using Texts = std::vector<std::string>;

/// The decorations of a record, as JSON texts.
struct Decorations {
  // The values are raw JSON, so a text carries its own quotes, as in R"("icon.png")", and a
  // decoration left out of the initialiser reads null. The members only view their text, which has
  // to live until record_json has formatted it.
  std::string_view subtitle = "null", banner = "null", logo = "null", icon = "null";
};
// The tail of a record that a setter has just created for a project without one. It has no braces,
// because record_json places it after the four decorations.
constexpr std::string_view new_record_rest = R"("lastLaunched":null,"usageSeconds":0,"importedUnityPackages":[])";

/// A record's file form: the decorations, then the three fields other parts keep.
std::string record_json(const Decorations& d, std::string_view rest = new_record_rest) {
  // Doubled braces are fmt's escape for a literal brace. The results are compared as text, so the
  // order of the keys here must be the order in which the configuration writes them.
  return fmt::format(R"({{"subtitle":{},"bannerPath":{},"logoPath":{},"iconPath":{},{}}})", d.subtitle, d.banner, d.logo,
                     d.icon, rest);
}

// The fixture wires a fake shell to the dispatcher with the configuration commands installed, but
// manages no state. A test calls manage() or manage_io() first, or leaves both out to see what a
// command answers without them.
class ProjectPreferences : public ::testing::Test {
 protected:
  // The dispatcher takes the worker pool by reference, which works because workers is declared,
  // and so built, before it.
  ProjectPreferences() : dispatcher(*workers) {
    fake.open_window("main");
    prefs::define_config_arms(dispatcher);
    commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Left to member order, the worker pool would be destroyed after the dispatcher, the shell and
  // the blocking pool, because it is declared before them. Resetting it here ends it while
  // whatever its jobs may use still exists.
  ~ProjectPreferences() override { workers.reset(); }

  fs::path file() const { return dir / "velmoth/gui-config.json"; }
  fs::path log_folder() const { return dir / "velmoth/gui-logs"; }

  /// Manages the environment file access and the configuration (loaded from
  /// `content` when given).
  GuiConfigState& manage(std::optional<std::string_view> content = std::nullopt) {
    // The environment access is managed first and the file is written before the state is built,
    // because the state loads it on construction. Without content no file exists until a setter
    // saves one. The returned reference stays valid through the shared pointer handed to the
    // shell's state, since the local one ends here.
    manage_io();
    if (content) write_file(file(), *content);
    auto made = std::make_shared<GuiConfigState>(DefaultEnvironmentIo(dir.path()), *blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(made).has_value());
    return *made;
  }
  void manage_io() { EXPECT_TRUE(fake.app()->state().manage(DefaultEnvironmentIo(dir.path())).has_value()); }

  // Waits for the reply, so a test can look at the file, the project log and the captured records
  // straight after the call.
  shell::FakeAnswer call(std::string name, std::string_view args = "{}") { return fake.call(std::move(name), j(args)).wait(); }

  /// Calls a setter that must answer null.
  void set(std::string name, std::string_view args) {
    // A refused or failed call answers a message text or an object instead of null, so it shows
    // here together with the command and its arguments.
    const auto answer = call(name, args);
    EXPECT_EQ(answer.json, "null") << name << " " << args;
  }

  // Reads the file on disk and not the state in memory, so a value found here has really been
  // saved.
  std::optional<std::string> stored_key(std::string_view key) const { return stored(read_file(file()), key); }

  /// The activity lines of the project's log as "kind: message"; each must be
  /// an automatic line without a path of its own.
  Texts activity(std::string_view project) const {
    Texts out;
    // The log is found from the project text exactly as passed in, so a test must use the same
    // spelling as in the command's path argument.
    for (const auto& line : project_logs::read_lines(*blocking, project_logs::log_file_path(*blocking, dir.path(), project))) {
      const auto* a = line.if_activity();
      EXPECT_NE(a, nullptr);
      // EXPECT_NE records the failure but does not leave the function, so this check keeps the
      // null pointer from being used below.
      if (!a) continue;
      EXPECT_EQ(a->source, "auto");
      EXPECT_EQ(a->path, std::nullopt);
      out.push_back(a->kind + ": " + a->message);
    }
    return out;
  }

  // Keeps only the records of the settings target, so what other parts log meanwhile does not
  // disturb the comparison. The sink collects across calls, which is why tests that check one step
  // at a time clear it first.
  Texts change_records() const {
    Texts out;
    for (auto& r : log.records()) {
      if (r.target == prefs::settings_target) out.push_back(r.message);
    }
    return out;
  }

  // The order of these members matters: the folder comes first so that it is removed last, after
  // the state and the pools that work in it, and the dispatcher comes after the pool it is built
  // on.
  TempDir dir;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
};

// The reply when a command needs a state that is not managed. Tests compare it as a plain JSON
// string, not as an object with a type and a message.
std::string not_managed(std::string_view field, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                     field, command);
}

// The table runs twice, first with nothing managed and then with only the environment access. Most
// rows carry arguments that would be refused, so a state message in the reply shows that the
// lookup came before the parsing.
TEST_F(ProjectPreferences, StatesAreLookedUpBeforeArgumentsTheEnvironmentFirst) {
  struct Case {
    std::string command;
    std::string_view args;
    // The state named in the reply of the first and of the second run. An empty second text marks
    // a command that gets by without the configuration and is called with good arguments further
    // down. The subtitle row names config in both runs, so that command does not ask for io ahead
    // of it.
    std::string field_without_any, field_with_io_only;
  };
  const Case cases[] = {
      {"environment_project_set_icon", R"({"path": 1})", "io", "config"},
      {"environment_project_set_subtitle", R"({"path": 1})", "config", "config"},
      {"environment_set_project_status", R"({"status": 1})", "io", "config"},
      {"environment_set_project_type_override", R"({"projectType": "!"})", "io", "config"},
      {"environment_status_colors_get", "{}", "config", "config"},
      {"environment_set_template_favorite", "{}", "config", "config"},
      {"environment_logs_level", "{}", "config", "config"},
      {"environment_clear_all_logs", "{}", "io", ""},
      {"environment_clean_logs", R"({"maxLogs": "x"})", "io", ""},
  };
  // This loop has to run before manage_io(), because the rows expecting io would otherwise name
  // config or succeed.
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.args).value(), json::Value(not_managed(c.field_without_any, c.command))) << c.command;
  }
  manage_io();
  for (const Case& c : cases) {
    if (c.field_with_io_only.empty()) continue;
    EXPECT_EQ(call(c.command, c.args).value(), json::Value(not_managed(c.field_with_io_only, c.command))) << c.command;
  }
  // The folder commands need no configuration.
  EXPECT_EQ(call("environment_clear_all_logs").json, "0");
  // There is no log folder yet, so a limit of 1 finds nothing to delete, and the checks below show
  // that the folder is not created on the way.
  EXPECT_EQ(call("environment_clean_logs", R"({"maxLogs": 1})").json, "null");
  EXPECT_TRUE(log.records().empty());
  EXPECT_FALSE(fs::exists(dir / "velmoth"));
}

TEST_F(ProjectPreferences, RefusedArgumentsChangeNothing) {
  // The spacing is part of the check: the file is compared as text at the end, so even a save of
  // equal values in another layout would show.
  const std::string_view content = R"({"projectStatusOverrides": {"/p": "active"}, "logsLevel": ["Info"], "lastProjectTab": "t"})";
  auto& state = manage(content);
  // Taken after the load and compared at the end, so a refused call that changed the configuration
  // only in memory is noticed too.
  const auto before = state.get();
  struct Case {
    // The key is the argument the message blames and the reason is the text after its colon. A
    // null argument is reported as a unit value, a missing one as a missing required key.
    std::string command, key;
    std::string_view args;
    std::string reason;
  };
  const std::string levels = "one of `Error`, `Warn`, `Info`, `Debug`, `Trace`";
  // The maxLogs rows mark the edges of u32: -1 and 4294967296, one above the largest value, are
  // integers out of range, while 1.5 is the wrong type. A level is a text or a map with one key
  // and a null value, matched by exact letter case, and one bad element refuses the whole list, as
  // in ["Warn", "warn"].
  const Case cases[] = {
      {"environment_project_set_icon", "path", R"({"iconPath": "a.png"})", "command environment_project_set_icon missing required key path"},
      {"environment_project_set_logo", "logoPath", R"({"path": "/p", "logoPath": 3})", "invalid type: integer `3`, expected a string"},
      {"environment_project_set_subtitle", "path", R"({"path": null, "subtitle": "s"})", "invalid type: unit value, expected a string"},
      {"environment_set_project_status", "status", R"({"path": "/p", "status": false})", "invalid type: boolean `false`, expected a string"},
      {"environment_status_colors_set", "color", R"({"status": "urgent", "color": 5})", "invalid type: integer `5`, expected a string"},
      {"environment_status_colors_set", "status", R"({"color": "#fff"})", "command environment_status_colors_set missing required key status"},
      {"environment_set_collection_accent_color", "collectionId", R"({"collectionId": null})", "invalid type: unit value, expected a string"},
      {"environment_add_custom_project_type", "projectType", "{}", "command environment_add_custom_project_type missing required key projectType"},
      {"environment_set_project_type_override", "projectType", R"({"path": "/p", "projectType": ["worlds"]})", "invalid type: sequence, expected a string"},
      {"environment_set_template_favorite", "favorite", R"({"templateId": "A", "favorite": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {"environment_set_project_tab", "tab", R"({"tab": null})", "invalid type: unit value, expected a string"},
      {"environment_set_project_tab", "tab", "{}", "command environment_set_project_tab missing required key tab"},
      {"environment_clean_logs", "maxLogs", R"({"maxLogs": -1})", "invalid value: integer `-1`, expected u32"},
      {"environment_clean_logs", "maxLogs", R"({"maxLogs": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"environment_clean_logs", "maxLogs", R"({"maxLogs": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": ["Warn", "warn"]})", "unknown variant `warn`, expected " + levels},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": [{"Nope": null}]})", "unknown variant `Nope`, expected " + levels},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": [1]})", "invalid type: integer `1`, expected string or map"},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": [null]})", "invalid type: unit value, expected string or map"},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": [{"Info": null, "Warn": null}]})", "invalid value: map, expected map with a single key"},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": [{"Info": 1}]})", "invalid type: integer `1`, expected unit"},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": "Warn"})", R"(invalid type: string "Warn", expected a sequence)"},
      {"environment_set_logs_level", "logsLevel", R"({"logsLevel": null})", "invalid type: unit value, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value(), json::Value("invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason));
  }
  // A refusal is told to the caller only; nothing goes to the program's log.
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(read_file(file()), content);
  EXPECT_EQ(state.get(), before);
  EXPECT_FALSE(fs::exists(log_folder()));
}

TEST_F(ProjectPreferences, GettersOfAFreshConfiguration) {
  manage();
  // The answers are compared as text, so order counts: the colours come in the order of the
  // statuses and the levels as the default configuration lists them. Maps and lists start empty,
  // and only the last tab starts as null.
  const std::pair<std::string, std::string> cases[] = {
      {"environment_project_extras_get_all", "{}"},
      {"environment_project_status_overrides", "{}"},
      {"environment_status_colors_get", R"({"active":"#22c55e","on-hold":"#f59e0b","urgent":"#ef4444","archived":"#6b7280"})"},
      {"environment_collection_accent_colors_get", "{}"},
      {"environment_custom_project_types", "[]"},
      {"environment_project_type_overrides", "{}"},
      {"environment_get_project_tab", "null"},
      {"environment_logs_level", R"(["Debug","Error","Warn","Info"])"},
  };
  for (const auto& [getter, answer] : cases) EXPECT_EQ(call(getter).json, answer) << getter;
  EXPECT_TRUE(log.records().empty());
}

// ---- decorations ----

TEST_F(ProjectPreferences, ImageSettersStoreTheTextAndAppendOnEveryCall) {
  // The record starts with values in the fields that no setter here touches, among them a negative
  // lastLaunched, so any loss or correction of them would show.
  auto& state = manage(R"({"projectExtras": {"/kept": {"iconPath": "old.png", "lastLaunched": -5, "usageSeconds": 7,
                                                       "importedUnityPackages": ["a.unitypackage"]}}})");
  constexpr std::string_view kept_rest = R"("lastLaunched":-5,"usageSeconds":7,"importedUnityPackages":["a.unitypackage"])";
  set("environment_project_set_icon", R"({"path": "/new", "iconPath": "icon.png"})");
  // Setting the icon of an unknown project creates its record with the default tail and leaves the
  // record of the other project as it was.
  EXPECT_EQ(call("environment_project_extras_get_all").json,
            R"({"/kept":)" + record_json({.icon = R"("old.png")"}, kept_rest) + R"(,"/new":)" +
                record_json({.icon = R"("icon.png")"}) + "}");

  // Null and a missing key both clear; "" and blanks are values; the other fields stay.
  set("environment_project_set_icon", R"({"path": "/kept", "iconPath": null})");
  set("environment_project_set_icon", R"({"path": "/kept"})");
  set("environment_project_set_logo", R"({"path": "/kept", "logoPath": ""})");
  set("environment_project_set_banner", R"({"path": "/kept", "bannerPath": " b.png "})");
  set("environment_project_set_banner", R"({"path": "/kept", "bannerPath": " b.png "})");
  // After the calls the icon is null, the logo is an empty text and the banner keeps its outer
  // blanks, because image paths, unlike subtitles, are not trimmed.
  EXPECT_EQ(stored_key("projectExtras"), R"({"/kept":)" + record_json({.banner = R"(" b.png ")", .logo = R"("")"}, kept_rest) +
                                             R"(,"/new":)" + record_json({.icon = R"("icon.png")"}) + "}");
  // The memory holds the empty text too, distinct from no logo at all.
  EXPECT_EQ(state.get()->config.project_extras.at("/kept").logo_path, "");

  // The icon, logo and banner setters share the kind banner; only the message tells them apart.
  EXPECT_EQ(activity("/new"), (Texts{"banner: Changed icon"}));
  // Five calls give five lines: clearing reads as a change as well, clearing an icon that is
  // already gone still counts, and so does setting the same banner twice.
  EXPECT_EQ(activity("/kept"), (Texts{"banner: Changed icon", "banner: Changed icon", "banner: Changed logo",
                                      "banner: Changed banner", "banner: Changed banner"}));
  EXPECT_TRUE(change_records().empty());
}

TEST_F(ProjectPreferences, SubtitlesAreTrimmedAndBlankOnesCleared) {
  manage();
  // The rows run in order on one record. Setting "s" between the clearing rows gives the null and
  // the missing key something to clear. The second row shows that the trimming covers Unicode
  // white space such as U+3000 and U+00A0, while the first keeps the two inner blanks.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"path": "/p", "subtitle": "  My  world \n"})", R"("My  world")"},
      {R"({"path": "/p", "subtitle": "\u3000\u00a0x\t"})", R"("x")"},
      {R"({"path": "/p", "subtitle": "   "})", "null"},
      {R"({"path": "/p", "subtitle": "s"})", R"("s")"},
      {R"({"path": "/p", "subtitle": null})", "null"},
      {R"({"path": "/p", "subtitle": "s"})", R"("s")"},
      {R"({"path": "/p"})", "null"},
  };
  for (const auto& [args, subtitle] : cases) {
    set("environment_project_set_subtitle", args);
    // A record whose four decorations are all null stays in the file; clearing the last one does
    // not drop the project's entry.
    EXPECT_EQ(stored_key("projectExtras"), R"({"/p":)" + record_json({.subtitle = subtitle}) + "}") << args;
  }
  EXPECT_FALSE(fs::exists(log_folder()));  // a subtitle is no activity
  EXPECT_TRUE(change_records().empty());
}

TEST_F(ProjectPreferences, TwoSpellingsOfOneFolderAreTwoEntriesWithTwoLogs) {
  manage();
  set("environment_project_set_logo", R"({"path": "C:\\Projects\\A", "logoPath": "l.png"})");
  set("environment_project_set_logo", R"({"path": "c:/projects/a/", "logoPath": "l.png"})");
  // Path texts are compared as they are: slash direction, letter case and the closing slash each
  // keep the two keys apart.
  EXPECT_EQ(call("environment_project_extras_get_all").value().if_object()->size(), 2u);
  // One line in each log shows that the second call did not append to the first one's file.
  EXPECT_EQ(activity(R"(C:\Projects\A)"), (Texts{"banner: Changed logo"}));
  EXPECT_EQ(activity("c:/projects/a/"), (Texts{"banner: Changed logo"}));
}

// ---- the three setters that append to the project's log ----

struct RecordingSetter {
  // One call of a setter that both saves the configuration and appends to the project's log, with
  // what the save must leave behind. The two failure tests below run the same calls with one of
  // these two steps blocked.
  std::string command;
  std::string_view args;
  std::string key;  // the file's key the setter changes
  std::string stored;
};

// Built before the tests run. record_json may be used here because its default tail is constexpr
// and so ready before this initialiser. The type is sent as "Worlds" and expected as "worlds",
// since built-in names are stored in lower case.
const RecordingSetter recording_setters[] = {
    {"environment_project_set_icon", R"({"path": "/p", "iconPath": "i.png"})", "projectExtras",
     R"({"/p":)" + record_json({.icon = R"("i.png")"}) + "}"},
    {"environment_set_project_status", R"({"path": "/p", "status": "urgent"})", "projectStatusOverrides", R"({"/p":"urgent"})"},
    {"environment_set_project_type_override", R"({"path": "/p", "projectType": "Worlds"})", "projectTypeOverrides",
     R"({"/p":"worlds"})"},
};

TEST_F(ProjectPreferences, AFailedSaveAppendsNothing) {
  // The configuration is loaded before the folder takes the file's place, so the load finds
  // nothing and only the saves fail.
  auto& state = manage();
  // A folder standing where the configuration file is written.
  fs::create_directories(file() / "inside");
  for (const RecordingSetter& s : recording_setters) {
    const auto answer = call(s.command, s.args);
    EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"Is a directory"})") << s.command;
  }
  // The save comes before the append, so a change that was not saved leaves no line claiming it
  // happened.
  EXPECT_FALSE(fs::exists(log_folder()));
  // The memory still holds the defaults after three failed calls, so a change is not kept there
  // when its save fails.
  EXPECT_EQ(state.get()->config, orvandel::config::GuiConfig::make_default());
}

TEST_F(ProjectPreferences, ALogThatCannotBeWrittenLeavesTheChangeSavedAndTheReplyNull) {
  manage();
  // A file standing where the folder of every project log goes.
  write_file(project_logs::logs_base_folder(dir.path()), "not a folder");
  for (const RecordingSetter& s : recording_setters) {
    // Cleared for each setter, so the single warning expected below belongs to this call.
    log.clear();
    set(s.command, s.args);
    // The change is on disk although the append failed: the log is an extra that cannot undo or
    // fail the command.
    EXPECT_EQ(stored_key(s.key), s.stored) << s.command;
    const auto warnings = log.messages(Level::Warn);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u) << s.command;
    // Only the beginning is compared, since the rest is the reason for the failure.
    EXPECT_TRUE(warnings[0].starts_with("project_logs: failed to append auto activity entry: ")) << warnings[0];
    // The status and type setters also log their change under another target, so only warnings are
    // held to the project log's target.
    for (const auto& r : log.records()) {
      if (r.level == Level::Warn) {
        EXPECT_EQ(r.target, project_logs::project_logs_target);
      }
    }
  }
}

// ---- status and colours ----

TEST_F(ProjectPreferences, StatusColoursAnswerTheFourStatusesStoredColourFirst) {
  manage();
  const std::string built_in = R"({"active":"#22c55e","on-hold":"#f59e0b","urgent":"#ef4444","archived":"#6b7280"})";
  struct Step {
    // The steps share one configuration and build on each other, so an answer reflects the steps
    // before it as well.
    std::string_view args;
    std::string answer;  // of the getter afterwards
    std::string record;
  };
  // Clearing urgent brings the built-in colour back instead of leaving a gap. "Archived" is not
  // "archived", so its colour does not show in the answer, and the empty colour of the last step
  // replaces the built-in one instead of counting as cleared.
  const Step steps[] = {
      {R"({"status": "urgent", "color": "#000000"})",
       R"({"active":"#22c55e","on-hold":"#f59e0b","urgent":"#000000","archived":"#6b7280"})",
       R"(Setting status_color = ("urgent", Some("#000000")))"},
      {R"({"status": "urgent", "color": null})", built_in, R"(Setting status_color = ("urgent", None))"},
      {R"({"status": "urgent", "color": "#111"})",
       R"({"active":"#22c55e","on-hold":"#f59e0b","urgent":"#111","archived":"#6b7280"})",
       R"(Setting status_color = ("urgent", Some("#111")))"},
      {R"({"status": "urgent"})", built_in, R"(Setting status_color = ("urgent", None))"},
      // Kept in the file, never answered.
      {R"({"status": "blocked", "color": "#123456"})", built_in, R"(Setting status_color = ("blocked", Some("#123456")))"},
      {R"({"status": "Archived", "color": "#999"})", built_in, R"(Setting status_color = ("Archived", Some("#999")))"},
      // An empty colour is a colour.
      {R"({"status": "archived", "color": ""})",
       R"({"active":"#22c55e","on-hold":"#f59e0b","urgent":"#ef4444","archived":""})",
       R"(Setting status_color = ("archived", Some("")))"},
  };
  for (const Step& s : steps) {
    log.clear();
    set("environment_status_colors_set", s.args);
    EXPECT_EQ(call("environment_status_colors_get").json, s.answer) << s.args;
    EXPECT_EQ(change_records(), Texts{s.record});
  }
  // The keys come in byte order, capitals first, not in the order they were set. Urgent is missing
  // because its last step cleared it.
  EXPECT_EQ(stored_key("statusColors"), R"({"Archived":"#999","archived":"","blocked":"#123456"})");
}

TEST_F(ProjectPreferences, ProjectStatusIsRecordedAndAppendedOnEveryCall) {
  manage();
  // In the record the path is quoted and escaped, so the single backslash of C:\P appears doubled
  // there just as it does in the JSON.
  struct Step {
    std::string_view args;
    std::string overrides;  // stored afterwards
    std::string record;
  };
  const Step steps[] = {
      {R"({"path": "C:\\P", "status": "urgent"})", R"({"C:\\P":"urgent"})", R"(Setting project_status = ("C:\\P", Some("urgent")))"},
      {R"({"path": "C:\\P", "status": "urgent"})", R"({"C:\\P":"urgent"})", R"(Setting project_status = ("C:\\P", Some("urgent")))"},
      {R"({"path": "C:\\P", "status": ""})", R"({"C:\\P":""})", R"(Setting project_status = ("C:\\P", Some("")))"},
      {R"({"path": "C:\\P", "status": null})", "{}", R"(Setting project_status = ("C:\\P", None))"},
      // No entry to clear: the file is written all the same and the line appended.
      {R"({"path": "C:\\P"})", "{}", R"(Setting project_status = ("C:\\P", None))"},
  };
  for (const Step& s : steps) {
    log.clear();
    // With the file gone, finding the key afterwards proves that this very call saved, even when
    // the value did not change. Before the first step there is no file, and fs::remove then simply
    // returns false.
    fs::remove(file());
    set("environment_set_project_status", s.args);
    EXPECT_EQ(stored_key("projectStatusOverrides"), s.overrides) << s.args;
    EXPECT_EQ(change_records(), Texts{s.record});
  }
  EXPECT_EQ(call("environment_project_status_overrides").json, "{}");
  // An empty status is a status, so its line ends after "to " with nothing behind it; only null or
  // a missing key reads as cleared. The repeated calls appear twice.
  EXPECT_EQ(activity(R"(C:\P)"), (Texts{"status: Set status to urgent", "status: Set status to urgent", "status: Set status to ",
                                       "status: Cleared status", "status: Cleared status"}));
}

TEST_F(ProjectPreferences, AccentColoursAreSetReplacedAndRemoved) {
  manage();
  set("environment_set_collection_accent_color", R"({"collectionId": "c1", "color": "#abc"})");
  set("environment_set_collection_accent_color", R"({"collectionId": "c2", "color": "#fff"})");
  set("environment_set_collection_accent_color", R"({"collectionId": "c1", "color": "#def"})");
  // Setting c1 again replaces its colour without adding a second entry.
  EXPECT_EQ(call("environment_collection_accent_colors_get").json, R"({"c1":"#def","c2":"#fff"})");
  set("environment_set_collection_accent_color", R"({"collectionId": "c1"})");
  set("environment_set_collection_accent_color", R"({"collectionId": "c2", "color": null})");
  EXPECT_EQ(call("environment_collection_accent_colors_get").json, "{}");
  // Removing the last colour leaves an empty object in the file; the key itself stays.
  EXPECT_EQ(stored_key("collectionAccentColors"), "{}");
  // One record per call, in call order, with None for both ways of clearing.
  EXPECT_EQ(change_records(), (Texts{R"(Setting collection_accent_color = ("c1", Some("#abc")))",
                                     R"(Setting collection_accent_color = ("c2", Some("#fff")))",
                                     R"(Setting collection_accent_color = ("c1", Some("#def")))",
                                     R"(Setting collection_accent_color = ("c1", None))",
                                     R"(Setting collection_accent_color = ("c2", None))"}));
  EXPECT_FALSE(fs::exists(log_folder()));
}

// ---- types ----

TEST(ProjectTypeName, BuiltInsFirstThenOnlyTheAllowedCharacters) {
  // This test runs without the fixture and therefore needs a sink of its own to see what the check
  // logs.
  support::log::CaptureSink log;
  // The name is trimmed, compared with the built-in types ignoring case, then reduced to the
  // allowed characters and trimmed again. So "Worlds!" does not match a built-in and ends as
  // "Worlds" with its capital, while "! Props -_ !" loses the marks, becomes " Props -_ " and ends
  // as "Props -_".
  const std::pair<std::string_view, std::string_view> kept[] = {
      {"  Worlds  ", "worlds"},
      {"OTHER", "other"},
      {"aVaTaRs", "avatars"},
      {"\u00a0Worlds\u3000", "worlds"},   // Unicode white space trimmed
      {"Sci  Fi", "Sci  Fi"},             // inner blanks kept
      {"Cool!", "Cool"},
      {"Big\tWorld", "BigWorld"},         // a tab is dropped, not a blank
      {"\u00dcbung", "bung"},             // a letter outside ASCII is dropped
      {"Worlds!", "Worlds"},              // not built in once cleaned
      {"! Props -_ !", "Props -_"},       // trimmed again after the cleaning
      {"caf\u00e9 2", "caf 2"},
  };
  for (const auto& [name, want] : kept) {
    auto got = prefs::validate_project_type_name(name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(*got, want) << name;
  }
  EXPECT_TRUE(log.records().empty());
  // Names of which nothing is left. The last one consists of two dropped letters around a blank,
  // so it is refused only because the cleaned text is trimmed once more.
  for (const std::string_view name : {"", "   ", "!?.,", "\u65e5\u672c\u8a9e", "\u00dc \u00e9"}) {
    auto got = prefs::validate_project_type_name(name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().text(), prefs::project_type_name_refused);
  }
  const auto errors = log.messages(Level::Error);
  // The count and text constructor: five equal messages, one for each refused name.
  EXPECT_EQ(errors, Texts(5, std::string(prefs::project_type_name_refused)));
  EXPECT_EQ(log.records().back().target, "orvandel::commands");
}

TEST_F(ProjectPreferences, CustomTypesAreAddedOnceAndRemovedByExactTextWithTheirOverrides) {
  // The four overrides differ only in letter case, blanks or type, so each removal below shows
  // exactly which of them it reaches.
  manage(R"({"projectTypeOverrides": {"/a": "Props", "/b": "worlds", "/c": "props", "/d": " Props "}})");
  set("environment_add_custom_project_type", R"({"projectType": " Props "})");
  set("environment_add_custom_project_type", R"({"projectType": "Avatars"})");
  set("environment_add_custom_project_type", R"({"projectType": "Props!"})");  // the same name once cleaned
  fs::remove(file());
  set("environment_add_custom_project_type", R"({"projectType": "Props"})");  // present: written all the same
  // Four successful calls leave two types, because "Props!" and the second "Props" clean to a name
  // already listed. The built-in name is accepted as well and stored in lower case.
  EXPECT_EQ(call("environment_custom_project_types").json, R"(["Props","avatars"])");

  const auto refused = call("environment_add_custom_project_type", R"({"projectType": "!!!"})");
  EXPECT_EQ(refused.json, R"({"type":"Unrecoverable","message":"Type can only contain letters, numbers, spaces, dashes and underscores"})");

  // Exact text only: another letter case or surrounding blanks remove no
  // type, and only the overrides of exactly that text.
  set("environment_remove_custom_project_type", R"({"projectType": "props"})");
  set("environment_remove_custom_project_type", R"({"projectType": " Props "})");
  EXPECT_EQ(stored_key("customProjectTypes"), R"(["Props","avatars"])");
  // Removing "props" took the override of /c and removing " Props " that of /d, although neither
  // text was a listed type. The argument is not cleaned or trimmed here as it is when a type is
  // added.
  EXPECT_EQ(stored_key("projectTypeOverrides"), R"({"/a":"Props","/b":"worlds"})");

  set("environment_remove_custom_project_type", R"({"projectType": "Props"})");
  EXPECT_EQ(call("environment_custom_project_types").json, R"(["avatars"])");
  // Removing the listed type also takes the override of /a, so that project no longer refers to
  // it; /b has another type and stays.
  EXPECT_EQ(call("environment_project_type_overrides").json, R"({"/b":"worlds"})");
  EXPECT_TRUE(change_records().empty());
  EXPECT_FALSE(fs::exists(log_folder()));
}

TEST_F(ProjectPreferences, TypeOverridesAreCheckedRecordedAndAppendedOnEveryCall) {
  manage();
  struct Step {
    std::string_view args;
    std::string overrides;
    std::string record;
  };
  // The cleaned name is what gets stored and recorded: "Sci-Fi!" becomes "Sci-Fi" in both places.
  // The last two steps clear the override, the second of them when there is nothing left to clear.
  const Step steps[] = {
      {R"({"path": "/p", "projectType": " Worlds "})", R"({"/p":"worlds"})", R"(Setting project_type_override = ("/p", Some("worlds")))"},
      // Not among the custom types: stored all the same.
      {R"({"path": "/p", "projectType": "Sci-Fi!"})", R"({"/p":"Sci-Fi"})", R"(Setting project_type_override = ("/p", Some("Sci-Fi")))"},
      {R"({"path": "/p", "projectType": null})", "{}", R"(Setting project_type_override = ("/p", None))"},
      {R"({"path": "/p"})", "{}", R"(Setting project_type_override = ("/p", None))"},
  };
  for (const Step& s : steps) {
    log.clear();
    set("environment_set_project_type_override", s.args);
    EXPECT_EQ(stored_key("projectTypeOverrides"), s.overrides) << s.args;
    EXPECT_EQ(change_records(), Texts{s.record});
  }
  set("environment_set_project_type_override", R"({"path": "/p", "projectType": "avatars"})");
  // An empty name asks for a type, fails the check and leaves the override.
  log.clear();
  // Unlike null, an empty text is not a way to clear: it goes through the name check like any
  // other and is refused.
  const auto refused = call("environment_set_project_type_override", R"({"path": "/p", "projectType": ""})");
  EXPECT_EQ(refused.json, R"({"type":"Unrecoverable","message":"Type can only contain letters, numbers, spaces, dashes and underscores"})");
  EXPECT_TRUE(change_records().empty());
  EXPECT_EQ(call("environment_project_type_overrides").json, R"({"/p":"avatars"})");
  // Five lines for the four steps and the avatars call. The refused call adds none, since the
  // check comes before the save and the append.
  EXPECT_EQ(activity("/p"), (Texts{"type: Changed type to worlds", "type: Changed type to Sci-Fi",
                                   "type: Reset type to auto-detected", "type: Reset type to auto-detected",
                                   "type: Changed type to avatars"}));
}

// ---- favourites and the last tab ----

TEST_F(ProjectPreferences, FavouritesAreAppendedOnceAndUnmarkedEverywhere) {
  // The file's text before the first call, or none for a fresh configuration, then the marks
  // applied in order and the list they must leave.
  struct Case {
    std::optional<std::string_view> content;
    std::vector<std::pair<std::string_view, bool>> marks;
    std::string want;
  };
  // Marking appends only when the id is not listed, so A unmarked and marked again moves behind B.
  // Ids differ by letter case, and unmarking an unknown one changes nothing. A list that already
  // holds A twice is left alone by marking, while unmarking removes both.
  const Case cases[] = {
      {std::nullopt, {{"A", true}, {"B", true}, {"A", true}}, R"(["A","B"])"},
      {std::nullopt, {{"A", true}, {"B", true}, {"A", false}, {"A", true}}, R"(["B","A"])"},
      {std::nullopt, {{"a", true}, {"A", true}, {"C", false}}, R"(["a","A"])"},
      // A hand-edited list holding A twice.
      {R"({"favoriteTemplates": ["A", "B", "A"]})", {{"A", true}}, R"(["A","B","A"])"},
      {R"({"favoriteTemplates": ["A", "B", "A"]})", {{"A", false}}, R"(["B"])"},
  };
  for (const Case& c : cases) {
    // A folder and a shell of its own for each case, since a configuration is loaded once and
    // would otherwise carry the marks of the case before.
    TempDir root;
    shell::FakeShell program;
    program.open_window("main");
    // The fixture's dispatcher serves this second shell too; the commands work on the state
    // managed in the shell they are called through.
    commands::install_command_handler(*program.app(), dispatcher);
    if (c.content) write_file(root / "velmoth/gui-config.json", *c.content);
    ASSERT_TRUE(program.app()->state().manage_shared(std::make_shared<GuiConfigState>(DefaultEnvironmentIo(root.path()), *blocking)).has_value());
    for (const auto& [id, favorite] : c.marks) {
      fs::remove(root / "velmoth/gui-config.json");  // each call writes the file, also when nothing changed
      // fmt writes a bool as true or false, which is valid JSON as it stands.
      const auto args = fmt::format(R"({{"templateId": "{}", "favorite": {}}})", id, favorite);
      EXPECT_EQ(program.call("environment_set_template_favorite", j(args)).wait().json, "null");
      ASSERT_TRUE(fs::exists(root / "velmoth/gui-config.json"));
    }
    EXPECT_EQ(stored(read_file(root / "velmoth/gui-config.json"), "favoriteTemplates"), c.want);
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ProjectPreferences, TheLastTabIsStoredAsGivenAndCannotBeCleared) {
  manage();
  set("environment_set_project_tab", R"({"tab": ""})");
  // An empty tab is a stored value, distinct from the null that is answered before a tab was ever
  // set.
  EXPECT_EQ(call("environment_get_project_tab").json, R"("")");
  EXPECT_EQ(stored_key("lastProjectTab"), R"("")");
  set("environment_set_project_tab", R"({"tab": " Packages "})");
  EXPECT_EQ(call("environment_get_project_tab").json, R"(" Packages ")");
  // Null is refused as an argument and not taken as a request to clear, so the earlier tab
  // survives, blanks included.
  EXPECT_FALSE(call("environment_set_project_tab", R"({"tab": null})").ok);
  EXPECT_EQ(call("environment_get_project_tab").json, R"(" Packages ")");
  EXPECT_TRUE(log.records().empty());
}

// ---- the log folder and the log levels ----

/// The name of this run's log file, starting the log thread on a folder of
/// its own when no run's file is open yet.
std::string this_runs_log_name() {
  // The name belongs to the whole process, so whichever test asks first opens the file and later
  // ones get the same name.
  if (auto name = logging::current_log_file_name()) return *name;
  // Static, so that the folder lasts until the program ends and not just as long as the test that
  // happened to open the log in it.
  static TempDir scratch;
  auto [logger, receiver] = logging::make_log_channel();
  EXPECT_TRUE(logging::start_log_threads(scratch.path(), std::move(receiver)).has_value());
  logger.reset();  // the thread ends with its last sender
  return logging::current_log_file_name().value_or("");
}

class LogFolderCommands : public ProjectPreferences {
 protected:
  // Only the environment access is managed, as the folder commands need no configuration. The
  // folder gets four dated log files, this run's file, two names that are no log files of a run,
  // and a project log in a subfolder.
  LogFolderCommands() {
    manage_io();
    current = this_runs_log_name();
    // Dated after this run's file, which is spared for being this run's, not for its date.
    for (const std::string& name : {std::string("velmoth-2098-12-01_08-00-00.log"), std::string("orvandel-2099-01-01_08-00-00.log"),
                                    std::string("orvandel-2099-02-01_08-00-00.log"), std::string("orvandel-2099-03-01_08-00-00.log"),
                                    std::string("orvandel-x.txt"), std::string("y.log"), current}) {
      write_file(log_folder() / name, "");
    }
    // Stands for the project logs, which live inside the same folder and must survive both
    // cleaning and clearing.
    write_file(log_folder() / "Project Logs/0123/log.ndjson", "");
  }

  /// The folder's listing with these dated files beside the entries that always stay.
  std::string listing_with(std::vector<std::string> dated) const {
    for (std::string name : {std::string("Project Logs"), std::string("orvandel-x.txt"), std::string("y.log"), current}) {
      dated.push_back(std::move(name));
    }
    // Sorted to match the text of listing(), so callers may pass the dated names in whatever order
    // they like.
    std::sort(dated.begin(), dated.end());
    std::string out;
    for (const auto& n : dated) out += (out.empty() ? "" : " ") + n;
    return out;
  }

  std::string current;
};

TEST_F(LogFolderCommands, CleaningKeepsThisRunsFileAndTheNewestByTheirDates) {
  // The limits below count this run's file as a log file, so the rest of the test makes sense only
  // if its name is recognised as one.
  ASSERT_TRUE(logging::is_log_file_name(current));
  const std::string all = listing_with({"velmoth-2098-12-01_08-00-00.log", "orvandel-2099-01-01_08-00-00.log",
                                        "orvandel-2099-02-01_08-00-00.log", "orvandel-2099-03-01_08-00-00.log"});
  EXPECT_EQ(call("environment_clean_logs", R"({"maxLogs": 0})").json, "null");  // 0: keep all
  EXPECT_EQ(listing(log_folder()), all);
  // The four dated files and this run's file make exactly five, so a limit of 5 still deletes
  // nothing.
  EXPECT_EQ(call("environment_clean_logs", R"({"maxLogs": 5})").json, "null");
  EXPECT_EQ(listing(log_folder()), all);
  EXPECT_EQ(call("environment_clean_logs", R"({"maxLogs": 2})").json, "null");
  // This run's file takes one of the two places although it is older than the others, and the
  // newest date takes the second. The velmoth- file would come last by name but has the oldest
  // date, so its removal shows that the date decides.
  EXPECT_EQ(listing(log_folder()), listing_with({"orvandel-2099-03-01_08-00-00.log"}));
  EXPECT_EQ(listing(log_folder() / "Project Logs"), "0123");
  EXPECT_TRUE(log.messages(Level::Error).empty());
}

TEST_F(LogFolderCommands, ClearingAllAnswersTheCountWithoutThisRunsFile) {
  // The four dated files. This run's file stays, as do the two other names, and none of them is
  // counted.
  EXPECT_EQ(call("environment_clear_all_logs").json, "4");
  EXPECT_EQ(listing(log_folder()), listing_with({}));
  // With only the spared entries left the count is 0, so the file that is kept does not show up as
  // deleted.
  EXPECT_EQ(call("environment_clear_all_logs").json, "0");
  EXPECT_EQ(listing(log_folder() / "Project Logs"), "0123");
}

TEST_F(ProjectPreferences, AMissingLogFolderIsNothingToDo) {
  manage_io();
  EXPECT_EQ(call("environment_clear_all_logs").json, "0");
  EXPECT_EQ(call("environment_clean_logs", R"({"maxLogs": 1})").json, "null");
  // Neither command creates the folder just to find it empty.
  EXPECT_FALSE(fs::exists(dir / "velmoth"));
  EXPECT_TRUE(log.messages(Level::Error).empty());
}

TEST_F(ProjectPreferences, LogLevelsAreStoredInOrderAsGiven) {
  auto& state = manage();
  struct Step {
    std::string_view args;
    std::string stored;
    std::string record;
  };
  // The map form {"Info": null} is accepted but stored as the plain text "Info". Order and
  // repeated levels are kept, and the record lists the names without quotes.
  const Step steps[] = {
      {R"({"logsLevel": ["Warn", {"Info": null}]})", R"(["Warn","Info"])", "Setting logs_level = [Warn, Info]"},
      {R"({"logsLevel": ["Trace", "Trace", {"Error": null}]})", R"(["Trace","Trace","Error"])",
       "Setting logs_level = [Trace, Trace, Error]"},
      {R"({"logsLevel": []})", "[]", "Setting logs_level = []"},
  };
  for (const Step& s : steps) {
    log.clear();
    set("environment_set_logs_level", s.args);
    EXPECT_EQ(stored_key("logsLevel"), s.stored) << s.args;
    EXPECT_EQ(call("environment_logs_level").json, s.stored) << s.args;
    EXPECT_EQ(change_records(), Texts{s.record});
  }
  // An empty list is a valid choice and stays empty in memory; the default levels do not come back
  // in its place.
  EXPECT_TRUE(state.get()->config.logs_level.empty());
}

}  // namespace project_preference_commands_test
