// Adding project folders: the picked entries turned into paths, the path
// equality of the "same folder" tests, the all-or-nothing outcomes of
// `add_projects` (reached through `environment_add_detected_projects`), and
// the picker command answering from the scripted dialogs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <platform/path/path.hpp>

#include <orvandel/commands/picked_paths.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_add_test {

using namespace project_list_fixture;
namespace json = support::json;
namespace ppath = platform::path;
using orvandel::shell::PickedEntry;
using orvandel::shell::PickedUrl;
using support::log::Level;

/// A fresh environment of its own for one case of a table.
class Env : public ProjectListTest {
 public:
  // googletest declares TestBody pure virtual, so this empty one is what lets a test build an Env
  // as a plain local object and use the fixture's helpers from outside.
  void TestBody() override {}
  using ProjectListTest::at;
  using ProjectListTest::fake;
  using ProjectListTest::log;
  using ProjectListTest::manage;
  using ProjectListTest::root;
  using ProjectListTest::store;
  using ProjectListTest::stored_paths;
  using ProjectListTest::tree;

  /// Whether anything opened the project database (opening makes its lock file).
  [[nodiscard]] bool database_opened() const { return fs::exists(velmoth_litedb::database_lock_file(root.path())); }

  // Sends the paths exactly as spelled, in the form {"projectPaths":["/t/New","/t/New/"]}, and
  // blocks until the command has answered. Nothing is normalised here, because the odd spellings
  // are what the table tests.
  orvandel::shell::FakeAnswer add_detected(const std::vector<std::string>& paths) {
    json::Array list;
    for (const auto& p : paths) list.emplace_back(p);
    json::Object args;
    args.insert("projectPaths", json::Value(std::move(list)));
    return fake.call("environment_add_detected_projects", json::Value(std::move(args))).wait();
  }
};

/// A request's folder name without the marks of the table: a leading "./"
/// or "/", a trailing "/" or "!".
std::string bare(std::string name) {
  while (name.starts_with("./") || name.starts_with('/')) name.erase(0, name.starts_with('/') ? 1 : 2);
  while (name.ends_with('/') || name.ends_with('!')) name.pop_back();
  // "./New", "New/" and "New" all end as "New", and "Broken!" as "Broken", so different spellings
  // in a request lead to one folder on disk.
  return name;
}

// Two kinds of unusable entry are told apart. Something that is not UTF-8 is skipped and the rest
// survives, while a URL that cannot become a local path discards even the good entries listed
// before it.
TEST(PickedEntries, PathsPassFileUrlsConvertAndOneBadUrlFailsTheWholeList) {
  struct Case {
    std::string what;
    std::vector<PickedEntry> entries;
    std::optional<std::vector<std::string>> paths;
  };
  // The byte 0xFF occurs in no valid UTF-8 sequence, so this path cannot be turned into UTF-8
  // text, although a POSIX file name may hold it.
  const std::string not_utf8 = "/p/bad\xff";
  const std::vector<Case> cases = {
      {"a path", {fs::path("/p/A")}, std::vector<std::string>{"/p/A"}},
      {"a file URL, percent-decoded", {PickedUrl{"file:///p/My%20Project"}}, std::vector<std::string>{"/p/My Project"}},
      {"a file URL on localhost", {PickedUrl{"file://localhost/p/A"}}, std::vector<std::string>{"/p/A"}},
      {"a path that is not UTF-8 is left out", {fs::path("/p/A"), fs::path(not_utf8)}, std::vector<std::string>{"/p/A"}},
      {"a URL decoding to bytes that are not UTF-8 is left out", {PickedUrl{"file:///p/%FF"}}, std::vector<std::string>{}},
      {"a URL of another host", {fs::path("/p/A"), PickedUrl{"file://server/share/A"}}, std::nullopt},
      {"a URL of another scheme", {PickedUrl{"https://example.com/A"}}, std::nullopt},
      {"text that is no URL", {PickedUrl{"not a url"}}, std::nullopt},
      {"a URL holding a NUL byte", {PickedUrl{"file:///p/a%00b"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sink for each case keeps the error of one failing row from being counted in the next.
    support::log::CaptureSink log;
    EXPECT_EQ(orvandel::commands::picked_file_urls_to_paths(c.entries), c.paths);
    const auto errors = log.messages(Level::Error);
    // A failed list logs exactly one error with this fixed text. The skipped entries that are not
    // UTF-8 log no error at all.
    EXPECT_EQ(errors, c.paths ? std::vector<std::string>{} : std::vector<std::string>{"internal error: bad file url"});
  }
}

// The style is an argument, so the Windows rows give the same result on any host. The comparison
// works on the text alone: none of these folders has to exist, and ".." is not resolved against
// the component before it.
TEST(SameFolder, ComparesComponentsInBothStyles) {
  constexpr auto W = ppath::Style::Windows;
  constexpr auto P = ppath::Style::Posix;
  struct Case {
    std::string_view a, b;
    ppath::Style style;
    bool same;
  };
  const Case cases[] = {
      {"C:\\Projects\\A", "c:\\Projects\\A", W, true},    // drive letter case
      {"C:\\Projects\\A", "C:\\projects\\A", W, false},   // folder-name case
      {"C:\\Projects\\A", "C:/Projects/A", W, true},      // "/" against "\"
      {"C:\\Projects\\A\\", "C:\\Projects\\A", W, true},  // trailing separator
      {"C:\\Projects\\.\\A", "C:\\Projects\\A", W, true}, // "." component
      {"C:\\Projects\\..\\A", "C:\\A", W, false},         // ".." is a name here
      {"/p/A", "/p/a", P, false},
      {"/p/A", "/p\\A", P, false},  // "\" is no separator
      {"/p//A/", "/p/A", P, true},
      {"/p/./A", "/p/A", P, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ppath::equal(c.a, c.b, c.style), c.same) << c.a << " vs " << c.b;
}

// The request is judged as a whole. With "Known" stored, asking for "New" and "Known" answers
// "AlreadyAdded" and "New" is not stored either. Repeats inside one request are no conflict:
// "New", "New/" and "./New" succeed and leave one record.
TEST(AddProjects, AllOfARequestOrNone) {
  struct Case {
    std::string what;
    std::vector<std::string> stored;   // records before, below the tree
    std::vector<std::string> request;  // below the tree; "!" ends a broken folder
    std::string answer;
    std::vector<std::string> after;    // records after
    bool opened;                       // whether the database was opened
  };
  const std::vector<Case> cases = {
      {"an empty list still saves both files", {}, {}, "Successful", {}, true},
      {"one new and one known folder", {"Known"}, {"New", "Known"}, "AlreadyAdded", {"Known"}, true},
      {"one broken and one valid folder", {}, {"Broken!", "New"}, "InvalidSelection", {}, false},
      {"the same folder twice adds one record", {}, {"New", "New/", "./New"}, "Successful", {"New"}, true},
      {"a known folder with a trailing separator", {"Known"}, {"Known/"}, "AlreadyAdded", {"Known"}, true},
      {"a known folder written with repeated separators", {"Known"}, {"/Known"}, "AlreadyAdded", {"Known"}, true},
      {"a folder name in other letter case is another folder", {"Known"}, {"known"}, "Successful", {"Known", "known"}, true},
      {"a new folder with a trailing separator is stored normalised", {}, {"New/"}, "Successful", {"New"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env env;
    env.manage();
    // Folders are made for the stored names and the requested ones alike, so that a rejected
    // request is rejected for the reason its row gives and not because a folder is missing.
    for (const auto* names : {&c.stored, &c.request}) {
      for (const auto& name : *names) {
        if (name.ends_with('!')) {
          // The version file exists but holds no version, which is enough to make loading this
          // project fail and the request end as "InvalidSelection".
          write_file(env.tree / bare(name) / "ProjectSettings/ProjectVersion.txt", "no version here\n");
        } else {
          make_project(env.tree / bare(name));
        }
      }
    }
    std::vector<BsonDocument> documents;
    for (const auto& name : c.stored) documents.push_back(doc({{"Path", BsonValue(env.at(name))}}));
    if (!documents.empty()) env.store(std::move(documents));
    std::error_code ignored;
    // Storing the records may itself have left a lock file behind. It is removed so that
    // database_opened() later speaks for the command alone. The error code overload keeps a failed
    // removal from throwing.
    fs::remove(velmoth_litedb::database_lock_file(env.root.path()), ignored);
    env.log.clear();

    std::vector<std::string> request;
    for (const auto& name : c.request) {
      // The parts are joined as strings on purpose. With the path operator "/", the absolute
      // "/Known" would replace the tree's path, whereas here it yields "<tree>//Known", the
      // repeated separator the row wants. A "!" is only a mark of the table and is taken off.
      request.push_back(env.tree.path().string() + "/" + (name.ends_with('!') ? bare(name) : name));
    }
    auto answer = env.add_detected(request);
    // A refused selection is still a successful call. The outcome is the JSON string in the
    // answer, not the ok flag.
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "\"" + c.answer + "\"");

    // The broken folder must be noticed before the database is opened, so that row expects no lock
    // file. "AlreadyAdded" needs the stored records and therefore expects one.
    EXPECT_EQ(env.database_opened(), c.opened);
    std::vector<std::string> after;
    for (const auto& name : c.after) after.push_back(env.at(name));
    EXPECT_EQ(env.stored_paths(), after);
    if (c.what.starts_with("an empty list")) {
      EXPECT_TRUE(fs::exists(env.root / "zur.liteDb"));
      EXPECT_TRUE(fs::exists(env.root / "settings.json"));
    }
    std::vector<support::log::Record> load_errors;
    for (const auto& r : env.log.records()) {
      if (r.level == Level::Error && r.message.starts_with("Error loading project: ")) load_errors.push_back(r);
    }
    // One broken folder gives one load error, though the request also holds a valid one. The
    // record has to carry an explicit false for gui_toast; an unset value would fail the
    // comparison.
    if (c.answer == "InvalidSelection") {
      ASSERT_EQ(load_errors.size(), 1u);
      EXPECT_EQ(load_errors[0].target, projects::projects_target);
      EXPECT_EQ(load_errors[0].gui_toast, std::optional<bool>(false));
    } else {
      EXPECT_TRUE(load_errors.empty());
    }
  }
}

// Runs the whole way from the dialog to the stored records. Entries the conversion drops do not
// spoil the others, but if nothing is left the answer is "InvalidSelection", which differs from
// the "NoFolderSelected" of a cancelled dialog.
TEST(AddProjectWithPicker, AnswersEachScriptedPick) {
  struct Case {
    std::string what;
    std::optional<std::vector<PickedEntry>> picked;  // none: cancelled
    std::string answer;
    std::vector<std::string> after;
  };
  // Entries below the tree are written "@/Name", file URLs "file://@/Name".
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, "NoFolderSelected", {}},
      {"two paths", std::vector<PickedEntry>{fs::path("@/A"), fs::path("@/B")}, "Successful", {"A", "B"}},
      {"a file URL", std::vector<PickedEntry>{PickedUrl{"file://@/A"}}, "Successful", {"A"}},
      {"a bad URL", std::vector<PickedEntry>{fs::path("@/A"), PickedUrl{"https://x/B"}}, "InvalidSelection", {}},
      {"an entry that is not UTF-8 is dropped",
       std::vector<PickedEntry>{fs::path("@/A"), fs::path("@/B\xff")}, "Successful", {"A"}},
      {"only entries that are not UTF-8", std::vector<PickedEntry>{fs::path("@/B\xff")}, "InvalidSelection", {}},
      {"a folder that is no project", std::vector<PickedEntry>{fs::path("@/A"), fs::path("@/Plain")}, "InvalidSelection", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env env;
    env.manage();
    make_project(env.tree / "A");
    make_project(env.tree / "B");
    // This folder is a real project too, so when it is missing from the records the cause is its
    // name and not its content.
    make_project(env.tree / "B\xff");
    std::filesystem::create_directories(env.tree / "Plain");
    auto& script = env.fake.script_dialogs();
    // For the cancelled row no answer is scripted, and the fake dialog is expected to report that
    // as a cancel.
    if (c.picked) {
      std::vector<PickedEntry> entries;
      const std::string base = env.tree.path().string();
      for (const PickedEntry& e : *c.picked) {
        if (const auto* url = std::get_if<PickedUrl>(&e)) {
          std::string text = url->url;
          if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, base);
          entries.emplace_back(PickedUrl{text});
        } else {
          // substr(1) cuts the "@" and keeps the slash, so "@/A" becomes base + "/A". Working on
          // the native string leaves the byte 0xFF of "B\xff" as it is.
          entries.emplace_back(fs::path(base + std::get<fs::path>(e).native().substr(1)));
        }
      }
      script.answer(std::move(entries));
    }
    auto answer = env.fake.call("environment_add_project_with_picker", json::Object{}).wait();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "\"" + c.answer + "\"");
    std::vector<std::string> after;
    for (const auto& name : c.after) after.push_back(env.at(name));
    EXPECT_EQ(env.stored_paths(), after);
    const auto asked = script.asked();
    // Every row expects exactly one dialog, whether it ends in success, a bad selection or a
    // cancel. The command must not ask again after a refusal.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "pick_folders");
    EXPECT_EQ(asked[0].window, "main");
    EXPECT_TRUE(asked[0].options.multiple);
    EXPECT_TRUE(asked[0].options.title.empty() && !asked[0].options.start_folder && asked[0].options.filters.empty());
  }
}

}  // namespace project_add_test
