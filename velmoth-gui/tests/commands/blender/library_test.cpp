// The Blender library: the one-time backfill from the versions' user_default
// folders (which items go to which library, which never move), the listing
// of both libraries (manifest lines, real folders only, installed versions,
// websites, the order) and the command with its configuration flag and the
// extensions listing's websites.

#include <orvandel/commands/blender/library.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/error/error.hpp>
#include <support/json/json.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/blender/tree.hpp>
#include <orvandel/state/http_client.hpp>

#include "blender_fixture.hpp"
#include "extensions_host.hpp"

namespace orvandel::library_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;

// Calls bl::scan_library directly, with the version names and websites handed in by the test. A
// test lays out version folders and library folders, scans, then compares both the folders on disk
// and the entries returned.
class BlenderLibrary : public testing::BlenderCommandsFixture {
 protected:
  // Only composes the path and creates nothing, so a version can be named without having a folder.
  [[nodiscard]] fs::path repo(std::string_view version) const {
    return versions / std::string(version) / "extensions/user_default";
  }
  /// An extension folder with a manifest of `manifest` (none when empty).
  static void extension(const fs::path& folder, std::string_view manifest = {}) {
    fs::create_directories(folder);
    if (!manifest.empty()) write_file(folder / "blender_manifest.toml", std::string(manifest));
  }
  /// The folder names of `folder` in listing order.
  static Strings listing_order(const fs::path& folder) {
    Strings names;
    std::error_code ec;
    // The iterator's order is unspecified, so the names stay unsorted here and serve as the
    // expected order of a scan. symlink_status does not follow links, which leaves out a link to a
    // folder.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->symlink_status().type() == fs::file_type::directory) names.push_back(it->path().filename().string());
    }
    return names;
  }
  // Unlike listing_order this takes files and links too, and sorts them, so the result can be
  // compared with a fixed list. A folder that is not there gives an empty list, because the error
  // code ends the loop before it starts.
  static Strings sorted_entries(const fs::path& folder) {
    Strings names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }
  // The kind is put before the id, so an order check also notices an entry listed under the wrong
  // library.
  static Strings ids(const std::vector<bl::BlenderLibraryEntry>& entries) {
    Strings out;
    for (const auto& e : entries) out.push_back(e.kind + ":" + e.id);
    return out;
  }
  [[nodiscard]] fs::path themes() const { return dir / "data/BlenderThemes"; }
  [[nodiscard]] fs::path addons() const { return dir / "data/BlenderAddons"; }
};

TEST_F(BlenderLibrary, TheBackfillCopiesByManifestTypeAndNeverTouchesWhatTheLibraryHas) {
  const fs::path a = repo("A");
  extension(a / "foo", "schema_version = \"1.0.0\"\ntype = \"theme\"\n");
  extension(a / "tool", "type = \"add-on\"\n");
  extension(a / "keys", "type = \"keymap\"\n");
  extension(a / "untyped", "name = \"Untyped\"\n");
  // The byte \xe9 is not valid UTF-8, so this manifest's type is not honoured: the folder is
  // copied, but to the add-ons although it says theme.
  extension(a / "latin", "type = \"theme\"\nname = \"caf\xe9\"\n");
  extension(a / "bare");
  // A directory with the manifest's name does not count as a manifest, so this item is left behind
  // just like the bare one.
  fs::create_directories(a / "manifolder/blender_manifest.toml");
  // This folder and __pycache__ carry valid types, so only their names can keep them out.
  extension(a / ".cache", "type = \"theme\"\n");
  extension(a / "__pycache__", "type = \"add-on\"\n");
  extension(dir / "elsewhere", "type = \"add-on\"\n");
  // The link's target has a valid add-on manifest, so being a link is the one reason for skipping
  // it.
  fs::create_directory_symlink(dir / "elsewhere", a / "linked");
  extension(a / "kept", "type = \"add-on\"\n");
  write_file(a / "kept/theirs.py", "");
  extension(addons() / "kept");
  // The two kept folders hold different files. Finding mine.py alone after the scan shows that the
  // library's folder was neither replaced nor merged with the version's.
  write_file(addons() / "kept/mine.py", "");
  // The next version's item of a name already copied is not taken again.
  extension(repo("B") / "tool", "type = \"add-on\"\n");
  // This file marks B's copy of tool. A comes first in the version list, so the library must hold
  // A's copy, without second.py.
  write_file(repo("B") / "tool/second.py", "");

  // The last argument says whether the backfill is already done: false lets the copy run, true
  // further down only lists. Missing has no folder and must not stop the scan.
  const auto entries = bl::scan_library({"A", "B", "Missing"}, {}, false);
  EXPECT_EQ(sorted_entries(themes()), Strings{"foo"});
  // An unknown type (keys), no type (untyped) and an unreadable manifest (latin) all end up with
  // the add-ons; only a readable theme type leads to the themes.
  EXPECT_EQ(sorted_entries(addons()), (Strings{"kept", "keys", "latin", "tool", "untyped"}));
  EXPECT_EQ(sorted_entries(addons() / "kept"), Strings{"mine.py"});
  EXPECT_EQ(sorted_entries(addons() / "tool"), Strings{"blender_manifest.toml"});
  ASSERT_FALSE(entries.empty());
  // Themes are listed before add-ons and foo is the only theme, so the first entry is certain even
  // though the order within a folder is not.
  EXPECT_EQ(entries.front().id, "foo");
  EXPECT_EQ(entries.front().kind, "theme");
  EXPECT_EQ(entries.front().installed_in, Strings{"A"});

  // Listing alone copies nothing.
  extension(repo("B") / "later", "type = \"add-on\"\n");
  (void)bl::scan_library({"A", "B"}, {}, true);
  EXPECT_FALSE(fs::exists(addons() / "later"));

  // A copy that fails is a warning and the walk goes on.
  fs::remove_all(addons() / "tool");
  // Stands in for the real copy and fails for one name only. Since tool was just deleted from the
  // library, the same pass also has a copy that must succeed.
  const bl::CopyTree failing = [](const fs::path& from,
                                  const fs::path& to) -> std::expected<void, support::error::IoError> {
    if (from.filename() == "later")
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "disk full"));
    return orvandel::blender::copy_dir_recursive(from, to);
  };
  const auto after = bl::scan_library({"A", "B"}, {}, false, failing);
  EXPECT_FALSE(fs::exists(addons() / "later"));
  EXPECT_TRUE(fs::exists(addons() / "tool/blender_manifest.toml"));
  // The whole list is compared, so the folders skipped on purpose (bare, linked, .cache and so on)
  // must not cause warnings.
  EXPECT_EQ(log.messages(support::log::Level::Warn), Strings{"Couldn't backfill later into the library: disk full"});
  // One theme (foo) and five add-ons (kept, keys, latin, tool, untyped).
  EXPECT_EQ(after.size(), 6U);
}

TEST_F(BlenderLibrary, TheListingReadsManifestLinesRealFoldersAndVersionsInOrder) {
  extension(addons() / "bare");
  // The empty first name is passed over for the next name line. Double quotes are taken off only
  // at the ends of a value, so the version with its trailing remark is read as 1.0.0" # semver,
  // inner quote included.
  extension(addons() / "lines",
            "name = \"\"\nname = \"Real Name\"\nversion = \"1.0.0\" # semver\n"
            "blender_version_min = \"4.2.0\"\n");
  // Single quotes stay part of the name, and a line without spaces around the equals sign is read
  // as well.
  extension(addons() / "quoted", "name = 'Single'\nversion=\"2\"\nblender_version_max = \"5.0.0\"\n");
  // A dot folder is listed once it is in the library, although the backfill would not bring one
  // in.
  extension(addons() / ".hidden", "name = \"Hidden\"\n");
  extension(addons() / "latin", "name = \"caf\xe9\"\n");
  write_file(addons() / "file.txt", "");
  extension(dir / "elsewhere", "name = \"Linked\"\n");
  fs::create_directory_symlink(dir / "elsewhere", addons() / "linked");
  extension(themes() / "dark", "name = \"Dark\"\n");
  extension(themes() / "light");
  for (const char* v : {"V1", "V3"}) extension(repo(v) / "lines");
  fs::create_directories(repo("V2"));
  // V2 has lines only as a link, which does not count as installed, so the entry names V1 and V3.
  fs::create_directory_symlink(dir / "elsewhere", repo("V2") / "lines");
  // Installed versions are matched by folder name alone: this dark has no manifest, yet V2 is
  // named for the theme.
  extension(repo("V2") / "dark");

  // An empty website stays an empty string instead of becoming null, and an id without a library
  // folder (other) adds no entry.
  const bl::ExtensionWebsites websites{{"lines", "https://lines.test"}, {"dark", ""}, {"other", "https://o.test"}};
  const auto entries = bl::scan_library({"V1", "V2", "V3"}, websites, true);
  Strings order;
  // The expected order is read from the disk at run time: first the themes, then the add-ons, each
  // as the directory iterator gives them.
  for (const auto& name : listing_order(themes())) order.push_back("theme:" + name);
  for (const auto& name : listing_order(addons())) order.push_back("add-on:" + name);
  EXPECT_EQ(ids(entries), order);
  // Two themes and five add-ons; file.txt and the link are not counted.
  ASSERT_EQ(entries.size(), 7U);

  std::map<std::string, std::string> json;
  // Keyed by id, which works because no id here is in both libraries. An id that is missing reads
  // as an empty string and fails its comparison.
  for (const auto& e : entries) json[e.id] = support::json::to_compact(e.to_json());
  EXPECT_EQ(json["bare"], R"({"id":"bare","name":"bare","version":"","kind":"add-on","installed_in":[],"website":null,)"
                          R"("blender_version_min":null,"blender_version_max":null})");
  EXPECT_EQ(json["lines"], R"({"id":"lines","name":"Real Name","version":"1.0.0\" # semver","kind":"add-on",)"
                           R"("installed_in":["V1","V3"],"website":"https://lines.test","blender_version_min":"4.2.0",)"
                           R"("blender_version_max":null})");
  EXPECT_EQ(json["quoted"],
            R"({"id":"quoted","name":"'Single'","version":"2","kind":"add-on","installed_in":[],"website":null,)"
            R"("blender_version_min":null,"blender_version_max":"5.0.0"})");
  EXPECT_TRUE(json[".hidden"].starts_with(R"({"id":".hidden","name":"Hidden","version":"")")) << json[".hidden"];
  // A manifest that is not UTF-8 is no manifest.
  EXPECT_TRUE(json["latin"].starts_with(R"({"id":"latin","name":"latin","version":"")")) << json["latin"];
  EXPECT_EQ(json["dark"],
            R"({"id":"dark","name":"Dark","version":"","kind":"theme","installed_in":["V2"],"website":"",)"
            R"("blender_version_min":null,"blender_version_max":null})");
}

// Member order matters: local must exist before local_env takes its path, and the variable is
// restored before the folder goes away.
struct WithHost {
  testing::FakeExtensionsHost host;
  testing::TempDir local;
  // The listing's disk cache lives in this test's own folder.
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", local.path().string()};
};

// WithHost is the first base, so the host and the LOCALAPPDATA override exist before the command
// fixture is built and outlast it.
class BlenderLibraryCommand : public WithHost, public testing::BlenderCommandsFixture {
 protected:
  void SetUp() override {
    // The app has to be started before anything can be put into its state. The client and
    // endpoints added next send the command's requests to the fake host.
    start();
    ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{host.client()}).has_value());
    ASSERT_TRUE(fake.app()->state().manage(orvandel::blender::BlenderEndpoints::at(host.origin())).has_value());
  }
  [[nodiscard]] fs::path config_file() const { return dir / "velmoth/gui-config.json"; }
  [[nodiscard]] fs::path themes() const { return dir / "data/BlenderThemes"; }
  [[nodiscard]] fs::path addons() const { return dir / "data/BlenderAddons"; }
};

TEST_F(BlenderLibraryCommand, AnEmptyWorldListsNothingAndSetsTheFlag) {
  host.serve_listing({});
  EXPECT_EQ(call("blender_library_list").json, "[]");
  // stored gives the value as JSON text, hence the string. The flag is saved even though there was
  // nothing to copy.
  EXPECT_EQ(stored(read_file(config_file()), "blenderLibraryBackfilled"), "true");
}

TEST_F(BlenderLibraryCommand, BackfillsOnceAndTakesTheWebsitesFromTheListing) {
  // The command finds the installed versions itself, so this folder needs a Blender program in it
  // to be counted.
  testing::write_blender_program(versions / "Blender-4.2");
  fs::create_directories(versions / "Blender-4.2/extensions/user_default/tool");
  write_file(versions / "Blender-4.2/extensions/user_default/tool/blender_manifest.toml", "name = \"Tool\"\n");
  host.serve_listing(
      {R"({"id":"tool","name":"Tool","version":"1","type":"add-on","archive_url":"","archive_hash":"","website":"https://tool.test"})"});
  // The version is empty although the listing says 1: only the website comes from the listing, the
  // rest from the copied manifest. That manifest has no type, so tool is an add-on.
  EXPECT_EQ(call("blender_library_list").json,
            R"([{"id":"tool","name":"Tool","version":"","kind":"add-on","installed_in":["Blender-4.2"],)"
            R"("website":"https://tool.test","blender_version_min":null,"blender_version_max":null}])");
  EXPECT_EQ(stored(read_file(config_file()), "blenderLibraryBackfilled"), "true");

  // Once the flag is saved nothing more is copied.
  fs::create_directories(versions / "Blender-4.2/extensions/user_default/later");
  // The manifest is empty but present, so later is not passed over for want of one.
  write_file(versions / "Blender-4.2/extensions/user_default/later/blender_manifest.toml", "");
  EXPECT_TRUE(call("blender_library_list").ok);
  EXPECT_FALSE(fs::exists(addons() / "later"));
  // Two calls but a single request: the second call uses the cached listing.
  EXPECT_EQ(host.listings(), 1U);
}

TEST_F(BlenderLibraryCommand, AFailedListingLeavesEveryWebsiteNull) {
  host.serve(std::string(bl::extensions_listing_path), {500, "<html>down</html>"});
  fs::create_directories(themes() / "dark");
  fs::create_directories(addons() / "tool");
  // The failed request does not fail the command. One folder per library keeps the expected order
  // certain.
  EXPECT_EQ(call("blender_library_list").json,
            R"([{"id":"dark","name":"dark","version":"","kind":"theme","installed_in":[],"website":null,)"
            R"("blender_version_min":null,"blender_version_max":null},)"
            R"({"id":"tool","name":"tool","version":"","kind":"add-on","installed_in":[],"website":null,)"
            R"("blender_version_min":null,"blender_version_max":null}])");
}

}  // namespace
}  // namespace orvandel::library_test
