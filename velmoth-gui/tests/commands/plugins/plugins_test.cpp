// The plugin services: the manifest reader's checks in their order and its
// JSON form, the plugin list, the state file and its lock, the grant check,
// the picked-folder test, the extension filter and the exe listing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/testing/small_disk.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/commands/plugins/state.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace plugins_services_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using plugins::PluginStateEntry;
using plugins::PluginStateMap;
using support::log::Level;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A manifest whose fields `changes` replaces (a null value removes a key).
std::string manifest_text(std::string_view changes = "{}", std::string_view id = "demo") {
  // The base manifest passes the reader as it stands, so a case fails only for what it changes. A
  // change replaces a field whole: {"pages": []} leaves no page, it doesn't merge with the "main"
  // page.
  json::Value m =
      j(R"({"name": "Demo", "version": "1.0", "pages": [{"id": "main", "title": "Main", "entry": "index.html"}]})");
  (void)m.if_object()->insert("id", json::Value(std::string(id)));
  // The parsed changes stay in a named value because the loop walks the object inside it. The text
  // must hold a JSON object, since the result of if_object() is used without a test.
  const json::Value c = j(changes);
  for (const auto& member : *c.if_object()) {
    // A null is used up here and doesn't reach the text. A manifest with a literal null, such as
    // "permissions": null, has to be written out by hand, as the reader's message cases do.
    if (member.value.is_null()) {
      (void)m.if_object()->shift_remove(member.key.view());
    } else {
      (void)m.if_object()->insert(member.key.view(), member.value);
    }
  }
  return json::to_compact(m);
}

// A plugin folder with its manifest and the files pages name.
void write_plugin(const fs::path& folder, std::string_view manifest) {
  // The folders are not made first, so this relies on write_file creating missing parents, "sub"
  // included. The page, script and icon names here are the ones the manifests below refer to;
  // renaming one turns accepted cases into "is missing" errors.
  write_file(folder / "orvandel-plugin.json", manifest);
  write_file(folder / "index.html", "<p>");
  write_file(folder / "bg.js", "1");
  write_file(folder / "icon.png", "png");
  write_file(folder / "sub" / "page.html", "<p>");
}

// One folder serves the whole table and only its manifest changes. Cases with two faults at once
// show which check comes first: with the id "Demo" and a blank name, the id is the one reported.
TEST(PluginManifest, ChecksRunInTheirOrder) {
  TempDir dir;
  const fs::path folder = dir / "demo";
  write_plugin(folder, "{}");
  // "dir" exists but is a folder, so its "is missing" error shows that a page entry must be a
  // file.
  fs::create_directories(folder / "dir");
  // The target is a good page in the same folder, so the refusal comes from the link itself and
  // not from where it leads.
  fs::create_symlink("index.html", folder / "link.html");
  fs::create_directories(dir / "outside");
  write_file(dir / "outside" / "x.html", "<p>");
  // Here x.html is an ordinary file and a folder above it is the link, which covers links in the
  // middle of a path as well as at its end.
  fs::create_directory_symlink(dir / "outside", folder / "out");
  struct Case {
    std::string manifest;
    std::string error;  // empty: accepted
  };
  // The entry comes in as a JSON token with its own quotes, so escapes are decoded by the reader.
  // For example "\\\\server\\share\\x" in the manifest becomes \\server\share\x, which is how the
  // error shows it.
  auto page = [](std::string_view entry) {
    return std::string(R"({"pages": [{"id": "p", "title": "P", "entry": )") + std::string(entry) + "}]}";
  };
  // Sixty-four characters is the longest id accepted. One more "a" makes 65 and gives the same
  // message as a forbidden character.
  const std::string longest(64, 'a');
  // Path form is judged apart from existence. "sub/../index.html" would lead to a real file and is
  // still a bad path, as are a leading "./", a leading slash or backslash, a drive prefix and an
  // empty text. Inside a path a backslash, a doubled slash and a "." step are accepted.
  const std::vector<Case> cases = {
      {manifest_text(), ""},
      {manifest_text("{}", longest), ""},
      {manifest_text("{}", "Demo"), R"(invalid plugin id "Demo": use lowercase letters, digits, '.', '_' or '-')"},
      {manifest_text("{}", "de/mo"), R"(invalid plugin id "de/mo": use lowercase letters, digits, '.', '_' or '-')"},
      {manifest_text("{}", longest + "a"),
       "invalid plugin id \"" + longest + "a\": use lowercase letters, digits, '.', '_' or '-'"},
      // the id before a blank name
      {manifest_text(R"({"name": "   "})", "Demo"),
       R"(invalid plugin id "Demo": use lowercase letters, digits, '.', '_' or '-')"},
      {manifest_text(R"({"name": " \u3000 "})"), "the plugin has no name"},
      {manifest_text(R"({"name": "  Demo  "})"), ""},
      {manifest_text(R"({"permissions": ["storage", "Network"]})"), R"(unknown permission "Network")"},
      {manifest_text(R"({"permissions": ["network"]})"), ""},
      {manifest_text(R"({"events": ["project-opened", "project-closed"]})"), R"(unknown event "project-closed")"},
      {manifest_text(R"({"network": ["example.org"], "permissions": ["storage"]})"),
       R"("network" hosts are listed but the "network" permission is not)"},
      {manifest_text(R"({"network": ["example.org"]})"),
       R"("network" hosts are listed but the "network" permission is not)"},
      // file references: entries, then background, then icon, then page icons
      {manifest_text(page(R"("sub/page.html")")), ""},
      {manifest_text(page(R"("sub\\page.html")")), ""},
      {manifest_text(page(R"("sub//page.html")")), ""},
      {manifest_text(page(R"("sub/./page.html")")), ""},
      {manifest_text(page(R"("dir")")), R"(file "dir" is missing)"},
      {manifest_text(page(R"("link.html")")), R"(file "link.html" is missing)"},
      {manifest_text(page(R"("out/x.html")")), R"(file "out/x.html" is missing)"},
      {manifest_text(page(R"("gone.html")")), R"(file "gone.html" is missing)"},
      {manifest_text(page(R"("sub/../index.html")")), R"(bad file path "sub/../index.html")"},
      {manifest_text(page(R"("C:index.html")")), R"(bad file path "C:index.html")"},
      {manifest_text(page(R"("\\\\server\\share\\x")")), R"(bad file path "\\server\share\x")"},
      {manifest_text(page(R"("\\\\?\\C:\\x")")), R"(bad file path "\\?\C:\x")"},
      {manifest_text(page(R"("/index.html")")), R"(bad file path "/index.html")"},
      {manifest_text(page(R"("\\index.html")")), R"(bad file path "\index.html")"},
      {manifest_text(page(R"("./index.html")")), R"(bad file path "./index.html")"},
      {manifest_text(page(R"("")")), R"(bad file path "")"},
      {manifest_text(page(R"("a\u0000b")")), "bad file path \"a" + std::string(1, '\0') + "b\""},
      {manifest_text(R"({"pages": [{"id": "p", "title": "P", "entry": "gone.html"}], "background": "gone.js"})"),
       R"(file "gone.html" is missing)"},
      {manifest_text(R"({"background": "gone.js", "icon": ".."})"), R"(file "gone.js" is missing)"},
      {manifest_text(R"({"background": "bg.js", "icon": ""})"), R"(bad file path "")"},
      {manifest_text(R"({"background": null, "icon": null})"), ""},
      {manifest_text(
           R"({"icon": "icon.png", "pages": [{"id": "p", "title": "P", "entry": "index.html", "icon": "x.png"}]})"),
       R"(file "x.png" is missing)"},
      // locations after every file, menus last
      {manifest_text(R"({"pages": [{"id": "p", "title": "P", "entry": "gone.html", "location": "x"}]})"),
       R"(file "gone.html" is missing)"},
      {manifest_text(R"({"pages": [{"id": "p", "title": "P", "entry": "index.html", "location": "Sidebar"}]})"),
       R"(page "p" has an unknown location)"},
      {manifest_text(R"({"commands": [{"id": "c", "title": "C", "menus": ["tools", "Tools"]}]})"),
       R"(command "c" has an unknown menu "Tools")"},
      {manifest_text(R"({"commands": [{"id": "c", "title": "C"}, {"id": "c", "title": "D", "menus": []}]})"), ""},
      {manifest_text(
           R"({"pages": [{"id": "p", "title": "P", "entry": "index.html"}, {"id": "p", "title": "Q", "entry": "index.html"}]})"),
       ""},
      {manifest_text(R"({"later": {"a": [1]}, "x": null})"), ""},
  };
  // The folder stays "demo" while the 64-letter id is accepted, so read_manifest doesn't compare
  // the id with the folder name. That comparison shows up in the plugin list instead.
  for (const Case& c : cases) {
    write_file(folder / "orvandel-plugin.json", c.manifest);
    const auto read = plugins::read_manifest(folder);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.manifest << " -> " << (read ? "" : read.error());
    } else {
      // Turning success into the text "accepted" lets one comparison cover both outcomes, and
      // error() is not called on a result that holds a value.
      EXPECT_EQ(read ? std::string("accepted") : read.error(), c.error) << c.manifest;
    }
  }
}

// Two prefixes separate the failures: "can't read" when the file gives no usable text, "bad" when
// the text was read but doesn't parse into a manifest.
TEST(PluginManifest, UnreadableFilesCarryTheReadersMessage) {
  TempDir dir;
  const fs::path folder = dir / "demo";
  write_plugin(folder, "{}");
  struct Case {
    std::string text;
    std::string contains;
  };
  const std::string good = manifest_text();
  // These texts are mostly written by hand, because manifest_text cannot produce a repeated key.
  // The column is left open except for the byte order mark, which isn't skipped and so fails at
  // column 1.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" + good, "at line 1 column 1"},
      {R"({"id": "demo", "name": "A", "version": "1", "permissions": null})", "at line 1 column"},
      {R"({"id": "demo", "name": "A", "name": "B", "version": "1"})", "duplicate field `name` at line 1 column"},
      {R"({"id": "demo", "version": "1"})", "missing field `name` at line 1 column"},
      {good + " x", "trailing characters at line 1 column"},
      {R"({"id": "demo", "name": "A", "version": "1", "pages": [{"id": "p", "title": "P"}]})",
       "missing field `entry` at line 1 column"},
      {"[\"demo\", \"A\", \"1\"]", "invalid type: sequence, expected struct PluginManifest at line 1 column"},
  };
  for (const Case& c : cases) {
    write_file(folder / "orvandel-plugin.json", c.text);
    const auto read = plugins::read_manifest(folder);
    // This must stop the test, since the next two checks call error(), which is valid only when
    // there is no value.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_THAT(read.error(), StartsWith("bad orvandel-plugin.json: ")) << c.text;
    EXPECT_THAT(read.error(), HasSubstr(c.contains)) << c.text;
  }
  fs::remove(folder / "orvandel-plugin.json");
  EXPECT_EQ(plugins::read_manifest(folder).error(), "can't read orvandel-plugin.json: No such file or directory");
  // The byte FF cannot occur in UTF-8. It is reported as a read failure, before the JSON is looked
  // at.
  write_file(folder / "orvandel-plugin.json", "{\"id\": \"\xFF\"}");
  EXPECT_THAT(plugins::read_manifest(folder).error(), StartsWith("can't read orvandel-plugin.json: "));
}

TEST(PluginManifest, SerializesTwelveKeysInOrder) {
  TempDir dir;
  const fs::path folder = dir / "demo";
  // The first page and the first command give their keys in another order, so the expected text
  // shows that the output order is fixed by the type and not copied from the input.
  write_plugin(folder, R"({"id": "demo", "name": "Demo", "version": "1.0", "pages": [
      {"entry": "index.html", "title": "Main", "id": "main"},
      {"id": "lib", "title": "Lib", "entry": "sub/page.html", "location": "library", "icon": "icon.png", "accent": "#fff"}],
      "commands": [{"title": "Run", "id": "run"}, {"id": "go", "title": "Go", "menus": ["tools", "project"]}]})");
  const auto read = plugins::read_manifest(folder);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Fields left out come back with their defaults: null for single texts, [] for lists and
  // "sidebar" for a page location. The exact text is compared, so adding or moving a key breaks
  // this test.
  EXPECT_EQ(
      json::to_compact(read->serialize()),
      R"({"id":"demo","name":"Demo","version":"1.0","author":null,"description":null,"icon":null,)"
      R"("permissions":[],"network":[],"background":null,"pages":[)"
      R"({"id":"main","title":"Main","entry":"index.html","location":"sidebar","icon":null,"accent":null},)"
      R"({"id":"lib","title":"Lib","entry":"sub/page.html","location":"library","icon":"icon.png","accent":"#fff"}],)"
      R"("commands":[{"id":"run","title":"Run","menus":[]},{"id":"go","title":"Go","menus":["tools","project"]}],)"
      R"("events":[]})");
  // The second manifest fills the optional top-level fields that the first left out and empties
  // the page list, so a filled form is checked next to the default one.
  write_file(folder / "orvandel-plugin.json",
             manifest_text(R"({"author": "A", "description": "D", "icon": "icon.png", "permissions": ["network"],
                 "network": ["example.org"], "background": "bg.js", "events": ["backup-finished"], "pages": []})"));
  const auto full = plugins::read_manifest(folder);
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(json::to_compact(full->serialize()),
            R"({"id":"demo","name":"Demo","version":"1.0","author":"A","description":"D","icon":"icon.png",)"
            R"("permissions":["network"],"network":["example.org"],"background":"bg.js","pages":[],"commands":[],)"
            R"("events":["backup-finished"]})");
}

// Gives each test its own root folder with the paths the services use below it. Members are
// initialized in the order written, so dir has to come before root, and root before io and the two
// paths.
class PluginsRoot : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path root = dir.path();
  velmoth_vpm::io::DefaultEnvironmentIo io{root};
  fs::path plugins_dir = root / "velmoth" / "plugins";
  fs::path state_file = root / "velmoth" / "plugins-state.json";

  // The folder name doubles as the id unless another is given, which is how a mismatch is set up:
  // add_plugin("demo", "{}", "demo2"). An empty id means "use the folder name", so this helper
  // can't write a manifest with an empty id.
  void add_plugin(std::string_view folder, std::string_view changes = "{}", std::string_view id = {}) {
    write_plugin(plugins_dir / folder, manifest_text(changes, id.empty() ? folder : id));
  }
  void write_state(std::string_view text) const { write_file(state_file, text); }
  [[nodiscard]] std::vector<fs::path> kept_copies() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a missing parent folder gives an empty iterator instead of an
    // exception, so the answer is an empty list.
    for (const auto& e : fs::directory_iterator(state_file.parent_path(), ec)) {
      if (e.path().filename().string().starts_with("plugins-state.json.broken-")) out.push_back(e.path());
    }
    return out;
  }
  [[nodiscard]] std::string rows() const {
    json::Array out;
    for (const auto& row : plugins::list_installed(io)) out.push_back(row.to_json());
    return json::to_compact(json::Value(std::move(out)));
  }
};

// Of the eight things put in the plugins folder, five are listed: Foo, a-plugin, b-plugin, demo
// and empty. The dotted folder, the plain file and the linked folder are left out. Folders with a
// broken or missing manifest stay in the list with an error.
TEST_F(PluginsRoot, ListsRealFoldersSortedWithTheirStateAndErrors) {
  // The plugins folder doesn't exist yet, and that counts as an empty list and not as a failure.
  EXPECT_EQ(rows(), "[]");
  add_plugin("b-plugin", R"({"permissions": ["storage"]})");
  add_plugin("a-plugin", R"({"permissions": ["storage", "files:read"], "pages": []})");
  add_plugin(".staging-x");
  add_plugin("Foo", "{}", "foo");
  add_plugin("demo", "{}", "demo2");
  fs::create_directories(plugins_dir / "empty");
  write_file(plugins_dir / "c.txt", "x");
  fs::create_directories(dir / "elsewhere");
  // The linked plugin has a good manifest and a matching id, so being a link is the only reason
  // for it to be missing from the list.
  write_plugin(dir / "elsewhere" / "linked", manifest_text("{}", "linked"));
  fs::create_directory_symlink(dir / "elsewhere" / "linked", plugins_dir / "linked");
  // No state file: everything is off.
  EXPECT_EQ(plugins::list_installed(io).size(), 5U);
  write_state(R"({"a-plugin": {"enabled": true, "granted": ["files:read", "network", "storage", "files:read"]},
      "demo": {"enabled": true, "granted": []}, "b-plugin": {"enabled": false, "granted": ["storage"], "folders": ["/f"]}})");
  const auto listed = plugins::list_installed(io);
  ASSERT_EQ(listed.size(), 5U);
  // Sorting goes by character code, which puts the capital F before the small letters. The indexes
  // used below depend on this order.
  EXPECT_EQ(listed[0].folder, "Foo");
  EXPECT_EQ(listed[0].error, R"(folder name "Foo" doesn't match plugin id "foo")");
  EXPECT_EQ(listed[1].folder, "a-plugin");
  EXPECT_TRUE(listed[1].enabled);
  // Grants are cut down to what the manifest asks for. "network" is dropped because a-plugin
  // doesn't request it, while the stored order and the repeated "files:read" stay.
  EXPECT_EQ(listed[1].granted, (std::vector<std::string>{"files:read", "storage", "files:read"}));
  const std::optional<plugins::PluginManifest>& b_manifest = listed[2].manifest;
  ASSERT_TRUE(b_manifest.has_value());
  std::string b_text;
  if (b_manifest) b_text = json::to_compact(b_manifest->serialize());
  // The stored entry also has "folders", but the row doesn't show them. The grant is still shown
  // although the plugin is off.
  EXPECT_EQ(json::to_compact(listed[2].to_json()),
            R"({"folder":"b-plugin","manifest":)" + b_text + R"(,"error":null,"enabled":false,"granted":["storage"]})");
  // The state file has demo enabled, yet a row with an error reports it as off, without grants and
  // with a null manifest.
  EXPECT_EQ(json::to_compact(listed[3].to_json()),
            R"({"folder":"demo","manifest":null,"error":"folder name \"demo\" doesn't match plugin id \"demo2\"",)"
            R"("enabled":false,"granted":[]})");
  EXPECT_EQ(listed[4].folder, "empty");
  EXPECT_EQ(listed[4].error, "can't read orvandel-plugin.json: No such file or directory");
  // One entry without `granted` makes the whole file read as empty.
  write_state(R"({"a-plugin": {"enabled": true, "granted": ["storage"]}, "b-plugin": {"enabled": true}})");
  // Index 1 is a-plugin, whose own entry is complete and enabled. It reads as off because of the
  // fault in b-plugin's entry.
  EXPECT_FALSE(plugins::list_installed(io)[1].enabled);
}

// A permission passes only if the plugin is usable, its manifest asks for it and the state grants
// it. Trouble with the plugin itself gives one general message; a permission that isn't held is
// named.
TEST_F(PluginsRoot, TheGrantCheckNamesWhatIsMissing) {
  add_plugin("demo", R"({"permissions": ["storage"]})");
  add_plugin("off", R"({"permissions": ["storage"]})");
  add_plugin("wrong", R"({"permissions": ["storage"]})", "demo");
  fs::create_directory_symlink(plugins_dir / "demo", plugins_dir / "linked");
  // Apart from "off", these entries would allow "storage", so the refusals for "Demo", "wrong" and
  // "linked" come from the folder and manifest checks and not from the state.
  write_state(R"({"demo": {"enabled": true, "granted": ["storage", "network"]},
      "off": {"enabled": false, "granted": ["storage"]}, "Demo": {"enabled": true, "granted": ["storage"]},
      "wrong": {"enabled": true, "granted": ["storage"]}, "linked": {"enabled": true, "granted": ["storage"]}})");
  // Kept for the comparison after the loop, which shows that checking a permission doesn't rewrite
  // the state file, even though this one isn't in the saved form.
  const std::string stored = read_file(state_file);
  struct Case {
    std::string id;
    std::string permission;
    std::string error;  // empty: passes
  };
  // "network" is stored as granted for demo but isn't in its manifest, so it is refused just like
  // "launch", which nobody granted. Ids such as "../demo", "demo/" and "." lead to existing
  // folders and must still be refused.
  const std::vector<Case> cases = {
      {"demo", "storage", ""},
      {"demo", "network", R"(plugin "demo" was not granted "network")"},
      {"demo", "launch", R"(plugin "demo" was not granted "launch")"},
      {"Demo", "storage", "plugin is not installed or not enabled"},
      {"off", "storage", "plugin is not installed or not enabled"},
      {"gone", "storage", "plugin is not installed or not enabled"},
      {"../demo", "storage", "plugin is not installed or not enabled"},
      {"demo/", "storage", "plugin is not installed or not enabled"},
      {"wrong", "storage", "plugin is not installed or not enabled"},
      {"linked", "storage", "plugin is not installed or not enabled"},
      {".", "storage", "plugin is not installed or not enabled"},
      {"", "storage", "plugin is not installed or not enabled"},
  };
  for (const Case& c : cases) {
    // A new sink for each case keeps earlier messages out. A refusal has to log exactly one error,
    // with the same text the caller gets, and a pass logs none.
    support::log::CaptureSink logs;
    const auto checked = plugins::require_permission(io, c.id, c.permission);
    if (c.error.empty()) {
      ASSERT_TRUE(checked.has_value()) << c.id;
      EXPECT_EQ(checked->folder, "demo");
      EXPECT_EQ(checked->granted, std::vector<std::string>{"storage"});
      EXPECT_TRUE(logs.messages(Level::Error).empty());
    } else {
      ASSERT_FALSE(checked.has_value()) << c.id;
      EXPECT_EQ(checked.error().text(), c.error);
      EXPECT_EQ(logs.messages(Level::Error), std::vector<std::string>{c.error}) << c.id;
    }
  }
  EXPECT_EQ(read_file(state_file), stored);
  // The state still says enabled and granted, but with the plugin folders gone that is not enough
  // to pass.
  fs::remove_all(plugins_dir);
  EXPECT_EQ(plugins::require_permission(io, "demo", "storage").error().text(),
            "plugin is not installed or not enabled");
}

TEST(PluginStateFile, WritesTheExactFormAndReadsItBack) {
  PluginStateMap map;
  // The entries are added as b, B, a\xC3\xA9 and come out as B, a\xC3\xA9, b, so the file order is
  // the sorted key order and not the order of insertion.
  map["b"] = PluginStateEntry{.enabled = true, .granted = {"storage", "network"}, .folders = {"/p"}, .apps = {}};
  map["B"] = PluginStateEntry{};
  map["a\xC3\xA9"] = PluginStateEntry{.enabled = false, .granted = {}, .folders = {}, .apps = {"/x.exe"}};
  const std::string text = plugins::state_file_text(map);
  // The form is compared byte for byte: two spaces of indent, the four keys written even when
  // empty, an empty list kept on its line, text beyond ASCII written as it is, and no newline at
  // the end.
  EXPECT_EQ(text,
            "{\n"
            "  \"B\": {\n    \"enabled\": false,\n    \"granted\": [],\n    \"folders\": [],\n    \"apps\": []\n  },\n"
            "  \"a\xC3\xA9\": {\n    \"enabled\": false,\n    \"granted\": [],\n    \"folders\": [],\n"
            "    \"apps\": [\n      \"/x.exe\"\n    ]\n  },\n"
            "  \"b\": {\n    \"enabled\": true,\n    \"granted\": [\n      \"storage\",\n      \"network\"\n    ],\n"
            "    \"folders\": [\n      \"/p\"\n    ],\n    \"apps\": []\n  }\n"
            "}");
  EXPECT_EQ(plugins::state_file_text({}), "{}");
  EXPECT_EQ(plugins::parse_state(text), map);

  struct Case {
    std::string text;
    std::optional<PluginStateMap> expected;
  };
  const PluginStateEntry on{.enabled = true, .granted = {"storage"}, .folders = {}, .apps = {}};
  // No value means the whole text is rejected. A repeated plugin id is accepted and the last entry
  // wins, but a repeated key inside an entry is an error. "folders" and "apps" may be missing,
  // "granted" may not.
  const std::vector<Case> cases = {
      {R"({"x": {"enabled": false, "granted": []}, "x": {"enabled": true, "granted": ["storage"]}})",
       PluginStateMap{{"x", on}}},
      {R"( {"x": {"enabled": true, "granted": ["storage"], "note": "hi"}} )", PluginStateMap{{"x", on}}},
      {R"({"x": {"enabled": true}})", std::nullopt},
      {R"({"x": {"enabled": true, "granted": null}})", std::nullopt},
      {R"({"x": {"enabled": "yes", "granted": []}})", std::nullopt},
      {R"({"x": {"enabled": true, "granted": [], "enabled": false}})", std::nullopt},
      {"{} x", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plugins::parse_state(c.text), c.expected) << c.text;
}

TEST_F(PluginsRoot, SavingCreatesTheFolderAndDropsExtraKeys) {
  write_state(R"({"x": {"enabled": true, "granted": ["storage"], "note": "hi"}})");
  plugins::LoadedPluginState state = plugins::load_state(io);
  // An unknown key such as "note" doesn't count as damage. It is simply lost on the next save,
  // without a copy being kept.
  EXPECT_FALSE(state.damaged);
  ASSERT_TRUE(plugins::save_state(io, state).has_value());
  EXPECT_EQ(read_file(state_file), R"({
  "x": {
    "enabled": true,
    "granted": [
      "storage"
    ],
    "folders": [],
    "apps": []
  }
})");
  // With the parent folder gone as well, saving has to create it before it can write.
  fs::remove_all(root / "velmoth");
  ASSERT_TRUE(plugins::save_state(io, plugins::LoadedPluginState{}).has_value());
  EXPECT_EQ(read_file(state_file), "{}");
  EXPECT_TRUE(kept_copies().empty());
}

TEST_F(PluginsRoot, ADamagedFileIsKeptAsideBeforeTheFirstSave) {
  // Entry "a" is complete, but "b" has no "granted", so nothing of the file is used. This is the
  // data that would be lost if the file were simply overwritten.
  const std::string damaged = R"({"a": {"enabled": true, "granted": ["storage"], "folders": ["/keep"]}, "b": {}})";
  write_state(damaged);
  EXPECT_TRUE(plugins::load_state(io).entries.empty());
  // Loading alone changes nothing on disk. The copy is made only when a save is about to replace
  // the damaged file.
  EXPECT_EQ(read_file(state_file), damaged);

  support::log::CaptureSink logs;
  ASSERT_TRUE(plugins::remember_folder_or_app(io, "c", std::string("/f"), std::nullopt).has_value());
  const std::vector<fs::path> kept = kept_copies();
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex(R"(plugins-state\.json\.broken-\d+)")));
  EXPECT_EQ(read_file(kept[0]), damaged);
  const auto warnings = logs.messages(Level::Warn);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], HasSubstr(kept[0].string()));
  // The new file starts from nothing: "a" lives on only in the copy. Remembering a folder for an
  // unknown plugin creates an entry that is off and has no grants.
  EXPECT_EQ(plugins::load_state(io).entries,
            (PluginStateMap{{"c", PluginStateEntry{.enabled = false, .granted = {}, .folders = {"/f"}, .apps = {}}}}));
  // Whole again: the next change keeps nothing aside.
  ASSERT_TRUE(plugins::remember_folder_or_app(io, "c", std::nullopt, std::string("/a.exe")).has_value());
  EXPECT_EQ(kept_copies().size(), 1U);

  // A state path that is a folder cannot be copied: nothing is written.
  fs::remove_all(root / "velmoth");
  // A folder in place of the state file loads as damaged, and the copy that must come before the
  // write fails. The inner folder is there to show that nothing was removed to make room.
  fs::create_directories(state_file / "inner");
  EXPECT_TRUE(plugins::load_state(io).damaged);
  const auto failed = plugins::remember_folder_or_app(io, "c", std::string("/f"), std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(std::string(failed.error().text()),
              HasSubstr("failed to keep the damaged velmoth/plugins-state.json aside"));
  EXPECT_TRUE(kept_copies().empty());
  EXPECT_TRUE(fs::is_directory(state_file / "inner"));
}

TEST_F(PluginsRoot, AFailingWriteLeavesTheOldFileWhole) {
  support::testing::SmallDisk disk(16 * 1024);
  const velmoth_vpm::io::DefaultEnvironmentIo small{disk.path()};
  const std::string old = R"({"a": {"enabled": true, "granted": ["storage"]}})";
  write_file(disk / "velmoth/plugins-state.json", old);
  const std::string outcome = disk.run([&] {
    plugins::LoadedPluginState state = plugins::load_state(small);
    // 2000 texts of 40 characters are 80,000 bytes before quotes and indent, far over the 16,384
    // bytes asked for, so the write has to run out of space.
    state.entries["b"].folders.assign(2000, std::string(40, 'f'));
    const auto saved = plugins::save_state(small, state);
    return saved ? std::string("saved") : std::string(saved.error().text());
  });
  EXPECT_THAT(outcome, HasSubstr("failed to save"));
  // The old text must survive complete. Emptying or partly overwriting the state file before the
  // new text was fully written would fail here.
  EXPECT_EQ(read_file(disk / "velmoth/plugins-state.json"), old);
}

// First the effect of single changes, then two threads that change the same file while the lock is
// held elsewhere.
TEST_F(PluginsRoot, RememberingAddsOnlyNewTextsAndWaitsForTheLock) {
  write_state(R"({"p": {"enabled": true, "granted": ["files:read"], "folders": ["/a"], "apps": ["/x.exe"]}})");
  ASSERT_TRUE(plugins::remember_folder_or_app(io, "p", std::string("/a"), std::string("/x.exe")).has_value());
  // Written anew although nothing was added: the file form now.
  EXPECT_EQ(read_file(state_file),
            plugins::state_file_text(
                {{"p", PluginStateEntry{
                           .enabled = true, .granted = {"files:read"}, .folders = {"/a"}, .apps = {"/x.exe"}}}}));
  // Texts are compared exactly, so "/A" is a new folder next to "/a".
  ASSERT_TRUE(plugins::remember_folder_or_app(io, "p", std::string("/A"), std::nullopt).has_value());
  ASSERT_TRUE(plugins::remember_folder_or_app(io, "new", std::nullopt, std::string("/y.exe")).has_value());
  PluginStateMap map = plugins::load_state(io).entries;
  EXPECT_EQ(map["p"].folders, (std::vector<std::string>{"/a", "/A"}));
  EXPECT_EQ(map["new"], (PluginStateEntry{.enabled = false, .granted = {}, .folders = {}, .apps = {"/y.exe"}}));

  // Two changes while the lock is held: both wait, then both are kept.
  const std::string before = read_file(state_file);
  // Held in an optional so that the lock can be released in the middle of the test with reset()
  // and not only at its end.
  std::optional<plugins::PluginStateGuard> held(plugins::lock_state());
  std::atomic<int> done{0};
  std::thread first([&] {
    EXPECT_TRUE(plugins::remember_folder_or_app(io, "p", std::string("/one"), std::nullopt).has_value());
    ++done;
  });
  std::thread second([&] {
    EXPECT_TRUE(plugins::remember_folder_or_app(io, "q", std::string("/two"), std::nullopt).has_value());
    ++done;
  });
  while (plugins::state_lock_waiting() < 2) std::this_thread::yield();
  // Both threads are known to be waiting at this point, so a finished change or an altered file
  // would mean the lock was passed by. These are not ASSERTs, because returning early would
  // destroy threads that haven't been joined and end the program.
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(read_file(state_file), before);
  held.reset();
  // Both joins come before the file is read, and the threads use locals of this test by reference,
  // so they must not outlive it.
  first.join();
  second.join();
  map = plugins::load_state(io).entries;
  // Either thread may go first, and the result is the same. If a change loaded the file before it
  // had the lock, the later save would drop the other one's folder.
  EXPECT_EQ(map["p"].folders, (std::vector<std::string>{"/a", "/A", "/one"}));
  EXPECT_EQ(map["q"].folders, std::vector<std::string>{"/two"});
}

TEST_F(PluginsRoot, PickedFoldersCountWholeAndThroughLinks) {
  const fs::path picked = dir / "Projects" / "A";
  fs::create_directories(picked / "sub");
  write_file(picked / "sub" / "f.txt", "x");
  // "AB" begins with the name of the picked folder "A". A plain text prefix test would let it in,
  // so whole path parts have to match.
  fs::create_directories(dir / "Projects" / "AB");
  write_file(dir / "Projects" / "AB" / "f.txt", "x");
  write_file(dir / "secret.txt", "x");
  // The two links go opposite ways: out.txt lies inside the picked folder but leads out and must
  // be refused, while way-in lies outside but leads in and must be accepted. Where a path really
  // ends is what counts.
  fs::create_symlink(dir / "secret.txt", picked / "out.txt");
  fs::create_directory_symlink(picked / "sub", dir / "way-in");
  // This folder isn't created, and it stands first in the list, so a picked folder that is gone
  // must not stop the search before the next one.
  const fs::path deleted = dir / "deleted";
  // The plugin is off here, and its folders count all the same. The paths go into the JSON without
  // escaping, which works as long as they hold no quotes or backslashes.
  write_state(R"({"p": {"enabled": false, "granted": [], "folders": [")" + deleted.string() + R"(", ")" +
              picked.string() + R"("]}})");
  struct Case {
    fs::path path;
    bool inside;
  };
  // "missing.txt" would lie inside the picked folder but doesn't exist, and that gives false. The
  // parent "Projects" is refused too: picking a folder covers what is below it, not what is above.
  const std::vector<Case> cases = {
      {picked, true},
      {picked / "sub" / "f.txt", true},
      {picked / "sub" / ".." / "sub" / "f.txt", true},
      {dir / "way-in" / "f.txt", true},
      {picked / "out.txt", false},
      {dir / "Projects" / "AB" / "f.txt", false},
      {picked / ".." / "AB" / "f.txt", false},
      {picked / "missing.txt", false},
      {dir / "Projects", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plugins::in_picked_folders(io, "p", c.path.string()), c.inside) << c.path;
  EXPECT_FALSE(plugins::in_picked_folders(io, "other", picked.string()));
  // Plugin ids are matched with their case, so "P" doesn't get the folders of "p".
  EXPECT_FALSE(plugins::in_picked_folders(io, "P", picked.string()));
}

TEST(PluginSteps, TheExtensionFilterAndTheExeListing) {
  // Leading dots go and letters become small: ".PNG" gives "png" and "..jpg" gives "jpg". What is
  // then empty or holds something other than plain letters and digits is dropped, as "x.y", "j-s"
  // and "é" are. Repeats stay, so "png" appears twice.
  EXPECT_EQ(plugins::normalize_extension_filter({".PNG", "..jpg", "tga", "x.y", "", ".", "png", "j-s", "é"}),
            (std::vector<std::string>{"png", "jpg", "tga", "png"}));

  TempDir dir;
  // The ending is matched without regard to case and needs a name before it: "app.EXE" counts,
  // while ".exe", "exe" and "x.exex" don't.
  for (const char* name : {"app.EXE", ".exe", "readme.txt", "tool.exe", "x.exex", "exe", "a.b.Exe"}) {
    write_file(dir / name, "x");
  }
  // Only the name is looked at, so a folder ending in ".exe" is listed as well.
  fs::create_directories(dir / "folder.exe");
  fs::directory_iterator listing(dir.path());
  std::vector<std::string> found;
  while (auto path = plugins::next_exe_path(listing)) found.push_back(*path);
  // A directory listing comes in no particular order, so the paths are sorted before they are
  // compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{(dir / "a.b.Exe").string(), (dir / "app.EXE").string(),
                                             (dir / "folder.exe").string(), (dir / "tool.exe").string()}));
  // Asking again after the listing has ended gives no value once more and isn't an error.
  EXPECT_EQ(plugins::next_exe_path(listing), std::nullopt);
}

}  // namespace plugins_services_test
