// Describing a Blender version on the fake shell: the folder-name rule of
// every per-version command, the text rules of the setters, the activity
// lines read back from the version's log, the branch detection from the
// build list, the folder rename with the records it carries and a failed
// save, and concurrent setters.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/blender/arms.hpp>
#include <orvandel/commands/blender/build_list.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_http_server.hpp"
#include "blender_fixture.hpp"

namespace orvandel::version_describe_test {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
namespace cb = orvandel::commands::blender;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::write_file;
using Texts = std::vector<std::string>;

/// An entry as a new version gets it, in its file form.
constexpr std::string_view empty_entry =
    R"({"name":null,"subtitle":null,"category":null,"channel":null,"branch":null,"launchArgs":null,)"
    R"("startupScripts":[],"favorite":false,"bannerPath":null,"logoPath":null,"iconPath":null,)"
    R"("lastLaunched":null,"usageSeconds":0})";

// The doubled braces are fmt's escape for single ones. The message goes in unescaped, so it must
// hold no quote or backslash.
std::string refusal(std::string_view message) {
  return fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})", message);
}
constexpr std::string_view required = "A folder name is required";
// The tests expect this text for the refused names that are not empty, `a..b` included, although
// that one does start with a letter.
constexpr std::string_view bad_start = "Folder name must start with a letter or number";

/// `args` with the member `folder` added.
std::string with_folder(std::string_view folder, std::string_view args) {
  // Going through a JSON value escapes the folder name, which `C:\B` needs for its backslash.
  // `args` must be the text of an object, because the result of if_object() is used unchecked.
  json::Value v = j(args);
  v.if_object()->get_or_insert("folder") = json::Value(folder);
  return json::to_compact(v);
}

// Tests send commands through the fake shell and then look at what reached the configuration file
// and the version's log. What a test puts into `options` or the managed state is set up before
// start().
class VersionDescribe : public testing::BlenderCommandsFixture {
 protected:
  fs::path config_file() const { return dir / "velmoth/gui-config.json"; }

  /// The compact text of a key of the configuration file; "absent" when missing.
  std::string stored_key(std::string_view key) const {
    // The file is read again on each call, so a check sees what was saved and not what is merely
    // held in memory.
    return stored(read_file(config_file()), key).value_or("absent");
  }
  /// The version's entry of `blenderVersionMeta` in the file; "absent" when missing.
  std::string entry(std::string_view key) const {
    // A metadata value that is not an object also counts as having no entry.
    const json::Value meta = j(stored_key("blenderVersionMeta"));
    const json::Value* found = meta.is_object() ? meta.if_object()->find(key) : nullptr;
    return found ? json::to_compact(*found) : "absent";
  }

  /// The activity lines of the version's log as "kind: message"; each an
  /// automatic line without a path of its own.
  Texts activity(std::string_view key) const {
    namespace logs = orvandel::commands::project_logs;
    // A line of another kind fails the test but is skipped, so the remaining lines can still be
    // compared. A version without a log gives an empty list.
    Texts out;
    for (const auto& line : logs::read_lines(*blocking, logs::log_file_path(*blocking, dir.path(), key))) {
      const auto* a = line.if_activity();
      EXPECT_NE(a, nullptr);
      if (!a) continue;
      EXPECT_EQ(a->source, "auto");
      EXPECT_EQ(a->path, std::nullopt);
      out.push_back(a->kind + ": " + a->message);
    }
    return out;
  }

  /// Calls a command that must answer null.
  void set(const std::string& command, std::string_view args) {
    // Only the answer is checked here; what the command stored or logged is left to the caller.
    const auto answer = call(command, args);
    EXPECT_EQ(answer.json, "null") << command << " " << args;
  }

  /// The build list as the branch detection finds it stored.
  void store_build_list(std::vector<cb::BlenderAvailableVersion> builds) {
    // The fetch function hands back the given builds, so the cache is filled without a request. It
    // runs on the fixture's clock, which keeps the age of the list independent of real time.
    auto cache = std::make_shared<cb::AvailableVersionsCache>(clock.clock());
    (void)cache->get_or_fetch(true, [&] { return builds; });
    options.build_list_cache = std::move(cache);
  }
  /// An HTTP client and build-list addresses that reach nothing.
  void manage_offline_http() {
    // The address is a local port that refuses connections, so a fetch fails quickly and without a
    // network. A failed ASSERT leaves only this helper; the calling test goes on.
    auto client = state::new_http_client({});
    ASSERT_TRUE(client.has_value());
    ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{client->client}).has_value());
    ASSERT_TRUE(fake.app()
                    ->state()
                    .manage(orvandel::blender::BlenderEndpoints::at(
                        fmt::format("https://127.0.0.1:{}", support::testing::refused_port())))
                    .has_value());
  }
};

/// Every per-version command with valid arguments but `folder`.
const std::pair<std::string_view, std::string_view> every_version_command[] = {
    {"blender_version_channel_set", R"({"channel":"Daily"})"},
    {"blender_version_branch_set", R"({"branch":"main"})"},
    {"blender_version_set_subtitle", R"({"subtitle":"s"})"},
    {"blender_version_detect_branch", "{}"},
    {"blender_set_project_status", R"({"status":"wip"})"},
    {"blender_version_set_icon", R"({"iconPath":"/i.png"})"},
    {"blender_version_set_logo", R"({"logoPath":"/l.png"})"},
    {"blender_version_set_banner", R"({"bannerPath":"/b.png"})"},
    {"blender_version_favorite_set", R"({"favorite":true})"},
    {"blender_version_meta_set", R"({"name":"N","category":null})"},
    {"blender_version_rename_folder", R"({"newName":"other"})"},
};

// Accepted names are checked through two setters that store in different places, refused ones
// against the whole command table, so a command that skips the name check is noticed.
TEST_F(VersionDescribe, FolderNamesBecomeVersionKeysOrAreRefusedByEveryCommand) {
  manage_offline_http();
  start();
  // Characters outside the permitted set become `-` one by one: in `C:\B` both the colon and the
  // backslash do, which gives `C--B`. Blanks at the start are not trimmed but refused, and `é`
  // does not count as a letter here.
  const struct {
    std::string_view folder;
    std::string_view key;  // empty: refused with `message`
    std::string_view message;
  } cases[] = {
      {"4.2 LTS", "4.2-LTS", ""},   {"Blender 4.2", "Blender-4.2", ""},
      {R"(C:\B)", "C--B", ""},      {"", "", required},
      {" 4.2", "", bad_start},      {"a..b", "", bad_start},
      {"\u00e94.2", "", bad_start}, {"/opt/blender", "", bad_start},
  };
  for (const auto& c : cases) {
    // Five refused names times eleven commands make 55 calls. The other arguments are valid, so
    // the refusal can only come from the folder.
    if (c.key.empty()) {
      for (const auto& [command, args] : every_version_command) {
        const auto answer = call(std::string(command), with_folder(c.folder, args));
        EXPECT_FALSE(answer.ok) << command << " " << c.folder;
        EXPECT_EQ(answer.value(), j(refusal(c.message))) << command << " " << c.folder;
      }
      continue;
    }
    set("blender_version_set_subtitle", with_folder(c.folder, R"({"subtitle":"s"})"));
    set("blender_set_project_status", with_folder(c.folder, R"({"status":"wip"})"));
    // The member already exists in the empty entry, so the assignment changes its value and not
    // its place, and the compact texts can be compared directly.
    json::Value want = j(empty_entry);
    want.if_object()->get_or_insert("subtitle") = json::Value("s");
    EXPECT_EQ(entry(c.key), json::to_compact(want)) << c.folder;
    // Two setters ran, but the subtitle leaves no activity line, so the status line stands alone.
    EXPECT_EQ(activity(c.key), Texts{"status: Set status to wip"}) << c.folder;
  }
  EXPECT_EQ(stored_key("blenderProjectStatusOverrides"), R"({"4.2-LTS":"wip","Blender-4.2":"wip","C--B":"wip"})");
  // One entry for each of the three accepted names. The 55 refused calls came in between and must
  // have added none.
  EXPECT_EQ(j(stored_key("blenderVersionMeta")).if_object()->size(), 3U) << "nothing stored for a refusal";
}

// Combines nine setters with five values and gives each pair its own version key, so no result
// depends on an earlier call.
TEST_F(VersionDescribe, EverySetterFollowsItsTextRuleAndCreatesTheEntry) {
  // No version folder is created in this test, which lets the last check show that the setters
  // work on the configuration alone.
  start();
  // How each field stores what it is sent.
  enum class Rule { Trimmed, Exact };
  // An empty `field` marks the status, which is kept in a map of its own and not in the metadata
  // entry.
  const struct {
    std::string_view command, argument, field;
    Rule rule;
  } setters[] = {
      {"blender_version_channel_set", "channel", "channel", Rule::Trimmed},
      {"blender_version_branch_set", "branch", "branch", Rule::Trimmed},
      {"blender_version_set_subtitle", "subtitle", "subtitle", Rule::Trimmed},
      {"blender_version_meta_set", "name", "name", Rule::Trimmed},
      {"blender_version_meta_set", "category", "category", Rule::Exact},
      {"blender_version_set_icon", "iconPath", "iconPath", Rule::Exact},
      {"blender_version_set_logo", "logoPath", "logoPath", Rule::Exact},
      {"blender_version_set_banner", "bannerPath", "bannerPath", Rule::Exact},
      {"blender_set_project_status", "status", "", Rule::Exact},
  };
  // `sent` is JSON text, so null and a missing argument can be told apart; both are stored as
  // null. The blank value ends in U+3000, which shows that trimming goes beyond ASCII blanks.
  const struct {
    std::optional<std::string_view> sent;  // none: left out
    std::string_view trimmed, exact;       // stored, as JSON
  } values[] = {
      {std::nullopt, "null", "null"},
      {"null", "null", "null"},
      {R"("")", "null", R"("")"},
      {"\" \\t\\n\u3000\"", "null", "\" \\t\\n\u3000\""},
      {R"(" Daily 4 ")", R"("Daily 4")", R"(" Daily 4 ")"},
  };
  int n = 0;
  for (const auto& s : setters) {
    for (const auto& v : values) {
      // The counter runs across both loops, from `k0` to `k44`.
      const std::string key = fmt::format("k{}", n++);
      json::Value args = j(fmt::format(R"({{"folder":"{}"}})", key));
      if (v.sent) args.if_object()->get_or_insert(s.argument) = j(*v.sent);
      const std::string_view expected = s.rule == Rule::Trimmed ? v.trimmed : v.exact;
      const std::string label = fmt::format("{} {}", s.command, json::to_compact(args));
      EXPECT_EQ(call(std::string(s.command), json::to_compact(args)).json, "null") << label;
      if (s.field.empty()) {
        // The status map; the metadata entry is not touched.
        const json::Value statuses = j(stored_key("blenderProjectStatusOverrides"));
        const json::Value* status = statuses.if_object()->find(key);
        // A status missing from the map and one stored as null both read as "null" here, so either
        // form passes.
        EXPECT_EQ(status ? json::to_compact(*status) : "null", expected) << label;
        EXPECT_EQ(entry(key), "absent") << label;
        continue;
      }
      // The entry is expected even when the value is null: the call creates it with its defaults
      // instead of leaving the version out.
      json::Value want = j(empty_entry);
      want.if_object()->get_or_insert(s.field) = j(expected);
      EXPECT_EQ(entry(key), json::to_compact(want)) << label;
    }
  }
  EXPECT_FALSE(fs::exists(versions)) << "no folder is looked at or made";
}

// The steps work on one version and build on each other, so their order is part of the test. Some
// lines appear only when the value changes, and that depends on what the step before stored.
TEST_F(VersionDescribe, ActivityLinesAreReadBackFromTheVersionLog) {
  start();
  const std::string f = R"("folder":"4.2")";
  // Status, icon and favorite write their line even when the value is repeated. The metadata
  // setter compares first: `M\t` is trimmed to the stored `M` and gives no line, and a category
  // left out equals the one just cleared. Channel, branch and subtitle write none.
  const struct {
    std::string_view command;
    std::string args;  // besides the folder
    Texts lines;       // appended by the call
  } steps[] = {
      {"blender_set_project_status", R"("status":"wip")", {"status: Set status to wip"}},
      {"blender_set_project_status", R"("status":"")", {"status: Set status to "}},
      {"blender_set_project_status", R"("status":null)", {"status: Cleared status"}},
      {"blender_set_project_status", R"("status":null)", {"status: Cleared status"}},
      {"blender_version_set_icon", R"("iconPath":"/p.png")", {"banner: Changed icon"}},
      {"blender_version_set_icon", R"("iconPath":"/p.png")", {"banner: Changed icon"}},
      {"blender_version_set_logo", R"("logoPath":null)", {"banner: Changed logo"}},
      {"blender_version_set_banner", R"("bannerPath":"")", {"banner: Changed banner"}},
      {"blender_version_favorite_set", R"("favorite":false)", {"favorite: Unstarred"}},
      {"blender_version_favorite_set", R"("favorite":true)", {"favorite: Starred as favorite"}},
      {"blender_version_favorite_set", R"("favorite":true)", {"favorite: Starred as favorite"}},
      {"blender_version_favorite_set", R"("favorite":false)", {"favorite: Unstarred"}},
      // Both changed: only the category's line.
      {"blender_version_meta_set", R"("name":"N","category":"Work")", {"type: Changed category to Work"}},
      {"blender_version_meta_set", R"("name":" M ","category":"Work")", {"manual: Renamed"}},
      {"blender_version_meta_set", R"("name":"M\t","category":"Work")", {}},
      {"blender_version_meta_set", R"("name":"M","category":null)", {"type: Cleared category"}},
      {"blender_version_meta_set", R"("name":"M")", {}},
      {"blender_version_meta_set", R"("name":"M","category":"")", {"type: Changed category to "}},
      {"blender_version_channel_set", R"("channel":"Daily")", {}},
      {"blender_version_branch_set", R"("branch":"main")", {}},
      {"blender_version_set_subtitle", R"("subtitle":"s")", {}},
  };
  Texts expected;
  for (const auto& s : steps) {
    set(std::string(s.command), "{" + f + "," + s.args + "}");
    // The log is compared as a whole after each step, so a line too many or a change to an older
    // line shows at the step that caused it.
    expected.insert(expected.end(), s.lines.begin(), s.lines.end());
    EXPECT_EQ(activity("4.2"), expected) << s.command << " " << s.args;
  }
  // What the steps leave behind: the last value sent to each field. The logo was set to null and
  // the favorite switched off again, so both equal their defaults and are not listed.
  json::Value want = j(empty_entry);
  auto& e = *want.if_object();
  e.get_or_insert("name") = json::Value("M");
  // An empty category is kept as a text and differs from null, which is why the step before it
  // logged a change.
  e.get_or_insert("category") = json::Value("");
  e.get_or_insert("channel") = json::Value("Daily");
  e.get_or_insert("branch") = json::Value("main");
  e.get_or_insert("subtitle") = json::Value("s");
  e.get_or_insert("iconPath") = json::Value("/p.png");
  e.get_or_insert("bannerPath") = json::Value("");
  EXPECT_EQ(entry("4.2"), json::to_compact(want));
}

// Detection matches the version's key against the folder names of the stored builds and writes
// channel and branch together when one fits.
TEST_F(VersionDescribe, BranchDetectionTakesChannelAndBranchFromTheStoredBuildList) {
  manage_offline_http();
  // Two builds share the folder `4.2.3`, the stable one first. Swapping them would change the
  // expected answer to Daily and `main`.
  store_build_list({
      {"Experimental", "4.4.0", "https://b/x", std::nullopt, "4.4.0-npr", "npr-prototype", std::nullopt},
      {"Stable", "4.2.3", "https://b/s", std::nullopt, "4.2.3", std::nullopt, std::nullopt},
      {"Daily", "4.2.3", "https://b/d", std::nullopt, "4.2.3", "main", std::nullopt},
  });
  // Both versions begin with values set by hand, so it shows which of them a match replaces and
  // which a miss leaves alone.
  start(R"({"blenderVersionMeta":{"4.2.3":{"channel":"Mine","branch":"by hand","subtitle":"kept"},
            "4.1":{"channel":"Mine","branch":"by hand"}}})");
  // `4.4.0 npr` is first turned into the key `4.4.0-npr`, which is the folder of the experimental
  // build. `4.4.0-NPR` finds nothing because the comparison heeds case.
  const struct {
    std::string_view folder, answer;
    std::string_view key, channel, branch;  // the entry afterwards; key "" when nothing is stored
  } cases[] = {
      // The first build of that folder: a stable release clears the branch.
      {"4.2.3", R"({"found":true,"channel":"Stable","branch":null})", "4.2.3", R"("Stable")", "null"},
      {"4.4.0 npr", R"({"found":true,"channel":"Experimental","branch":"npr-prototype"})", "4.4.0-npr",
       R"("Experimental")", R"("npr-prototype")"},
      {"4.1", R"({"found":false,"channel":null,"branch":null})", "4.1", R"("Mine")", R"("by hand")"},
      {"4.4.0-NPR", R"({"found":false,"channel":null,"branch":null})", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto answer = call("blender_version_detect_branch", with_folder(c.folder, "{}"));
    EXPECT_EQ(answer.value(), j(c.answer)) << c.folder;
    // A miss for a version without an entry must not create one.
    if (c.key.empty()) {
      EXPECT_EQ(entry("4.4.0-NPR"), "absent");
      continue;
    }
    const json::Value e = j(entry(c.key));
    EXPECT_EQ(json::to_compact(*e.if_object()->find("channel")), c.channel) << c.folder;
    EXPECT_EQ(json::to_compact(*e.if_object()->find("branch")), c.branch) << c.folder;
  }
  // The match on `4.2.3` replaced channel and branch; the rest of the entry has to survive.
  EXPECT_EQ(json::to_compact(*j(entry("4.2.3")).if_object()->find("subtitle")), R"("kept")");
}

// One folder has a stored channel and the other has no entry. A failed fetch must neither clear
// the first nor create the second, and it is answered as not found, not as an error.
TEST_F(VersionDescribe, BranchDetectionWithoutNetworkOrListFindsNothing) {
  manage_offline_http();
  start(R"({"blenderVersionMeta":{"4.2.3":{"channel":"Mine"}}})");
  // Taken after start(), so the comparison at the end covers just the two detection calls.
  const std::string before = read_file(config_file());
  for (std::string_view folder : {"4.2.3", "4.3.0"}) {
    EXPECT_EQ(call("blender_version_detect_branch", with_folder(folder, "{}")).value(),
              j(R"({"found":false,"channel":null,"branch":null})"))
        << folder;
  }
  EXPECT_EQ(read_file(config_file()), before) << "nothing written";
}

/// The records a version can have, for the rename cases: the meta entry
/// names the version, the rest carry its key.
std::string version_records(const std::vector<std::string>& keys) {
  // Status, theme and name contain the key they were made for: `4.2` gets `s-4.2`, `t-4.2` and the
  // name `4.2`. After a rename they show whose record is found under a key. The size is 7 for
  // each, so it only tells whether a record is present.
  json::Object meta, status, size;
  json::Array themes, order;
  // Themes and order are arrays, so a rename can also be checked for keeping the position. The
  // other three records are objects looked up by key.
  for (const std::string& k : keys) {
    meta.insert(k, j(fmt::format(R"({{"name":"{}"}})", k)));
    status.insert(k, json::Value("s-" + k));
    size.insert(k, json::Value(7));
    themes.push_back(j(fmt::format(R"({{"version":"{}","theme_id":"t-{}"}})", k, k)));
    order.push_back(json::Value(k));
  }
  json::Object config;
  config.insert("blenderVersionMeta", json::Value(std::move(meta)));
  config.insert("blenderProjectStatusOverrides", json::Value(std::move(status)));
  config.insert("blenderVersionSizeCache", json::Value(std::move(size)));
  config.insert("blenderVersionThemes", json::Value(std::move(themes)));
  config.insert("blenderVersionOrder", json::Value(std::move(order)));
  return json::to_compact(json::Value(std::move(config)));
}

// Adds version folders that really exist on disk, since a rename moves the folder and the log as
// well as the records in the configuration.
class VersionRename : public VersionDescribe {
 protected:
  // Both names are turned into JSON strings first, so quotes and backslashes in them survive. The
  // answer's text is returned whatever the outcome, for comparison with renamed() or a refusal.
  std::string rename(std::string_view folder, std::string_view new_name) {
    return call("blender_version_rename_folder",
                json::to_compact(j(fmt::format(R"({{"folder":{},"newName":{}}})", json::to_compact(json::Value(folder)),
                                               json::to_compact(json::Value(new_name))))))
        .json;
  }
  // Success is an object that holds the key, while the refusals are plain strings such as
  // "InvalidName".
  static std::string renamed(std::string_view key) {
    return fmt::format(R"({{"Successful":{{"new_folder":"{}"}}}})", key);
  }
  /// A version folder with a log line.
  void install(const std::string& key) {
    // The log text names the key it was written under, so a line found after a rename shows which
    // version it came from. `key` is used as a folder name unchanged and must already be a valid
    // key.
    testing::write_blender_program(versions / key);
    orvandel::commands::project_logs::append_auto_activity(*blocking, dir.path(), key, "manual", "line of " + key);
  }
};

// The renames run one after another on the same state, and each expectation includes the effects
// of those before it.
TEST_F(VersionRename, CarriesEveryRecordToTheNewKey) {
  // `left` and `gone` have records but no folder; `bare`, installed below, has a folder but no
  // records. With them both ways of meeting old records can be tried.
  start(version_records({"4.2", "left", "4.0", "gone"}));
  install("4.2");
  install("4.0");
  install("bare");

  EXPECT_EQ(rename("4.2", "4.2"), renamed("4.2")) << "the same key";
  EXPECT_TRUE(fs::exists(versions / "4.2/blender"));
  EXPECT_EQ(stored_key("blenderVersionOrder"), R"(["4.2","left","4.0","gone"])");
  // The objects are expected in key order and not in the order the records were added, so `4.0`
  // comes before `4.2`.
  EXPECT_EQ(stored_key("blenderVersionSizeCache"), R"({"4.0":7,"4.2":7,"gone":7,"left":7})") << "nothing moved";

  // Onto a key whose records were left behind: the moved ones replace them.
  EXPECT_EQ(rename("4.2", "left"), renamed("left"));
  EXPECT_FALSE(fs::exists(versions / "4.2"));
  EXPECT_TRUE(fs::exists(versions / "left/blender"));
  // The start configuration gave the entry nothing but a name; the other fields appear with their
  // defaults once it is saved. The name `4.2` shows that the entry was moved and that the old one
  // of `left` is gone.
  EXPECT_EQ(entry("left"), json::to_compact([] {
              json::Value e = j(empty_entry);
              e.if_object()->get_or_insert("name") = json::Value("4.2");
              return e;
            }()));
  EXPECT_EQ(entry("4.2"), "absent");
  EXPECT_EQ(stored_key("blenderProjectStatusOverrides"), R"({"4.0":"s-4.0","gone":"s-gone","left":"s-4.2"})");
  // One row remains for `left`, in the place of the moved version and with its theme; `t-left` has
  // been dropped.
  EXPECT_EQ(stored_key("blenderVersionThemes"),
            R"([{"version":"left","theme_id":"t-4.2"},{"version":"4.0","theme_id":"t-4.0"},)"
            R"({"version":"gone","theme_id":"t-gone"}])");
  EXPECT_EQ(stored_key("blenderVersionOrder"), R"(["left","left","4.0","gone"])") << "renamed in place";
  // Sizes are not carried over: the old key and the new one both lose theirs, while the versions
  // not involved keep them.
  EXPECT_EQ(stored_key("blenderVersionSizeCache"), R"({"4.0":7,"gone":7})");
  EXPECT_EQ(activity("left"), Texts{"manual: line of 4.2"});
  // The log was moved and not copied, so nothing can be read under the old key.
  EXPECT_EQ(activity("4.2"), Texts{});

  // A name the check changes: the key actually used is answered.
  EXPECT_EQ(rename("4.0", "My 4.0 (old)"), renamed("My-4.0--old-"));
  EXPECT_TRUE(fs::exists(versions / "My-4.0--old-/blender"));
  EXPECT_EQ(activity("My-4.0--old-"), Texts{"manual: line of 4.0"});

  // No records: only the folder and the log move, and nothing is created.
  const std::string meta = stored_key("blenderVersionMeta");
  EXPECT_EQ(rename("bare", "bare 2"), renamed("bare-2"));
  EXPECT_TRUE(fs::exists(versions / "bare-2/blender"));
  EXPECT_EQ(activity("bare-2"), Texts{"manual: line of bare"});
  // Equal to the text from before the rename, so no empty entry was made for `bare-2`.
  EXPECT_EQ(stored_key("blenderVersionMeta"), meta);
  // Onto the records of a folder removed by hand: they stay, for the moved
  // folder to inherit.
  EXPECT_EQ(rename("bare-2", "gone"), renamed("gone"));
  // The moved folder has no entry of its own, so nothing replaces the one of `gone`. Compare the
  // rename onto `left`, where the moved records won.
  EXPECT_EQ(stored_key("blenderVersionMeta"), meta);
  EXPECT_EQ(stored_key("blenderProjectStatusOverrides"), R"({"My-4.0--old-":"s-4.0","gone":"s-gone","left":"s-4.2"})");
  EXPECT_EQ(stored_key("blenderVersionThemes"),
            R"([{"version":"left","theme_id":"t-4.2"},{"version":"My-4.0--old-","theme_id":"t-4.0"},)"
            R"({"version":"gone","theme_id":"t-gone"}])");
  EXPECT_EQ(stored_key("blenderVersionOrder"), R"(["left","left","My-4.0--old-","gone"])");
  // `4.0` lost its size when it was renamed and `gone` when a folder was moved onto it, so nothing
  // is left.
  EXPECT_EQ(stored_key("blenderVersionSizeCache"), "{}");
}

// A refused name and a taken path are ordinary answers, while a missing folder or a missing
// argument is an error. In none of these cases may the file or the folders change.
TEST_F(VersionRename, RefusesBadNamesAndTakenPathsChangingNothing) {
  start(version_records({"4.2"}));
  install("4.2");
  // A plain file and a folder, because either kind makes a path taken.
  write_file(versions / "a-file", "x");
  fs::create_directories(versions / "a-folder");
  const std::string before = read_file(config_file());
  // A taken path is looked for under the cleaned name: `a folder` becomes `a-folder`, which
  // exists. Blanks at the start are not trimmed away, so ` x` is an invalid name and not `x`.
  const struct {
    std::string_view new_name, answer;
  } cases[] = {
      {"", "\"InvalidName\""},         {".hidden", "\"InvalidName\""},    {"_x", "\"InvalidName\""},
      {"-x", "\"InvalidName\""},       {" x", "\"InvalidName\""},         {"a..b", "\"InvalidName\""},
      {"a-file", "\"AlreadyExists\""}, {"a folder", "\"AlreadyExists\""},
  };
  for (const auto& c : cases) {
    // Cleared in each round, so the errors counted below belong to this name alone.
    log.clear();
    EXPECT_EQ(rename("4.2", c.new_name), c.answer) << c.new_name;
    EXPECT_TRUE(fs::exists(versions / "4.2/blender")) << c.new_name;
    EXPECT_EQ(read_file(config_file()), before) << c.new_name;
    std::size_t errors = 0;
    // A refused name logs one error; a taken path is answered without any.
    for (const auto& r : log.records()) errors += r.level == support::log::Level::Error ? 1 : 0;
    EXPECT_EQ(errors, c.answer == "\"InvalidName\"" ? 1U : 0U) << c.new_name << ": the check's refusal is logged";
  }
  // The file that was in the way must keep its content and not be replaced by the moved folder.
  EXPECT_EQ(read_file(versions / "a-file"), "x");
  // A folder that is not there cannot be renamed: the error, nothing stored.
  const auto missing = call("blender_version_rename_folder", R"({"folder":"4.3","newName":"4.4"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(read_file(config_file()), before);
  EXPECT_FALSE(call("blender_version_rename_folder", R"({"folder":"4.2"})").ok) << "newName is required";
}

// The folder is renamed before the configuration is saved, so a failed save has to be undone on
// disk. The second half lets the undoing fail too and checks that both reasons are reported.
TEST_F(VersionRename, AFailedSaveRenamesTheFolderBack) {
  int renames = 0;
  bool fail_back = false;
  options.rename_version_folder = [&](const fs::path& from,
                                      const fs::path& to) -> std::expected<void, support::error::IoError> {
    // Within one command the first call moves the folder and the second moves it back, so
    // `fail_back` affects only the way back.
    if (++renames > 1 && fail_back) return std::unexpected(support::error::IoError({}, "the folder is in use"));
    fs::rename(from, to);
    return {};
  };
  // The start has to come first, while the configuration is still a readable file.
  start(version_records({"4.2"}));
  install("4.2");
  // The configuration file replaced by a folder of its name: every save fails.
  fs::remove(config_file());
  // The entry inside keeps the folder from being empty, so it cannot be removed or replaced like a
  // file.
  fs::create_directories(config_file() / "inside");
  const auto failed = call("blender_version_rename_folder", R"({"folder":"4.2","newName":"4.3"})");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(fs::exists(versions / "4.2/blender")) << "back under its old name";
  EXPECT_FALSE(fs::exists(versions / "4.3"));
  // The configuration file can no longer be read, so the state in memory is asked. It must still
  // hold the old key, or it would disagree with the folder that was moved back.
  const auto snapshot = fake.app()->try_state<state::GuiConfigState>()->get();
  EXPECT_TRUE(snapshot->config.blender_version_meta.contains("4.2"));
  EXPECT_EQ(activity("4.2"), Texts{"manual: line of 4.2"}) << "the log stays";

  // The count starts again, so the forward rename of the next command is number 1 and succeeds.
  renames = 0;
  fail_back = true;
  const auto both = call("blender_version_rename_folder", R"({"folder":"4.2","newName":"4.3"})");
  EXPECT_FALSE(both.ok);
  const auto message = [](const shell::FakeAnswer& a) {
    // The compact text of a string includes its quotes, which the comparison below has to allow
    // for.
    return json::to_compact(*a.value().if_object()->find("message"));
  };
  const std::string saving = message(failed);
  // Dropping the last character removes the closing quote, so the text can go on: `"abc"` becomes
  // `"abc` and must be followed by `: ` and the reason the way back failed.
  EXPECT_TRUE(message(both).starts_with(saving.substr(0, saving.size() - 1) + ": ")) << message(both);
  EXPECT_NE(message(both).find("the folder is in use"), std::string::npos) << message(both);
}

// Each pair of calls changes two fields of the same entry. A setter that read the entry and wrote
// it back without excluding the other would lose one of them.
TEST_F(VersionDescribe, ConcurrentSettersAreAllSaved) {
  start();
  std::vector<shell::FakeCall> calls;
  for (int i = 0; i < 8; ++i) {
    // The call returns before its answer is there, so all 16 are issued before the first wait and
    // can overlap.
    calls.push_back(
        fake.call("blender_version_set_subtitle", j(fmt::format(R"({{"folder":"v{}","subtitle":"s{}"}})", i, i))));
    calls.push_back(
        fake.call("blender_version_channel_set", j(fmt::format(R"({{"folder":"v{}","channel":"c{}"}})", i, i))));
  }
  // Every answer is awaited before the file is read, as a setter still running could be missing
  // from it.
  for (const auto& c : calls) EXPECT_EQ(c.wait().json, "null");
  for (int i = 0; i < 8; ++i) {
    const json::Value e = j(entry(fmt::format("v{}", i)));
    EXPECT_EQ(json::to_compact(*e.if_object()->find("subtitle")), fmt::format(R"("s{}")", i));
    EXPECT_EQ(json::to_compact(*e.if_object()->find("channel")), fmt::format(R"("c{}")", i));
  }
  // Of two changes of one field the later stays.
  set("blender_version_set_subtitle", R"({"folder":"v0","subtitle":"first"})");
  set("blender_version_set_subtitle", R"({"folder":"v0","subtitle":"later"})");
  // These two calls ran one after the other, because set() compares the answer before it returns,
  // so the order of the changes is certain.
  EXPECT_EQ(json::to_compact(*j(entry("v0")).if_object()->find("subtitle")), R"("later")");
}

}  // namespace

}  // namespace orvandel::version_describe_test
