// The editor registry brought in line with Unity Hub's list, over a
// temporary project database; the Hub's headless arguments and the digit
// helper of the version-folder rule.

#include <velmoth_vpm/environment/unity_management.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>

#include "../support/temp_dir.hpp"

namespace unity_registry_sync_test {

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;
using namespace velmoth_vpm::environment;
using ::testing::ElementsAre;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::version::UnityVersion;

// The two fixed arguments come first, also when no texts are given.
TEST(UnityHubHeadlessArgs, PrefixTheGivenTexts) {
  EXPECT_THAT(unity_hub_headless_args({}), ElementsAre("--", "--headless"));
  EXPECT_THAT(unity_hub_headless_args({"install-path", "--set"}), ElementsAre("--", "--headless", "install-path", "--set"));
}

// An empty text and no value mean different things: "7" has a digit with nothing after it, while
// "" and "a1" do not start with a digit.
TEST(StripLeadingDigit, Cases) {
  EXPECT_EQ(strip_leading_digit("1a"), "a");
  EXPECT_EQ(strip_leading_digit("a1"), std::nullopt);
  EXPECT_EQ(strip_leading_digit("7"), "");
  EXPECT_EQ(strip_leading_digit(""), std::nullopt);
}

// Two paths must have equal keys exactly when platform::path::equal calls them equal, so a key can
// stand in for the comparison. The expected answer is taken from equal itself, and each pair is
// tried in both styles.
TEST(PathKey, AgreesWithPathEquality) {
  using platform::path::Style;
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"/a/b", "/a//b/"}, {"/a/./b", "/a/b"}, {"/a/../b", "/b"}, {"/a/b", "/a/B"},  {"a/b", "/a/b"},
      {"C:\\a", "c:/a"},  {"C:\\a", "C:a"},   {"\\\\s\\x\\a", "//s/x/a"},           {"ab", "a/b"},
  };
  for (const auto& [a, b] : pairs) {
    for (const Style style : {Style::Posix, Style::Windows}) {
      EXPECT_EQ(path_key(a, style) == path_key(b, style), platform::path::equal(a, b, style)) << a << " " << b;
    }
  }
}

// The helpers that read or store records open the database anew and let it go when they return.
// This matters because a connection still held makes the sync fail, as the last test shows.
class HubRegistrySync : public ::testing::Test {
 protected:
  /// Stores the documents as they are (an `_id` is added, in order).
  void store(std::vector<bson::BsonDocument> records) {
    auto db = ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db->db, UNITY_VERSIONS_COLLECTION, std::move(records)));
    // The records are read back through another connection, so the insert has to be saved to the
    // file first.
    ASSERT_TRUE(db->save());
  }
  // The path is a BsonValue and not a string so that a test can store records whose Path is a
  // number or Null.
  static bson::BsonDocument record(bson::BsonValue path, bson::BsonValue loaded = bson::BsonValue(false),
                                   std::string_view version = "2022.3.22f1") {
    bson::BsonDocument d;
    (void)d.insert_full("Path", std::move(path));
    (void)d.insert_full("Version", bson::BsonValue(version));
    (void)d.insert_full("LoadedFromHub", std::move(loaded));
    return d;
  }
  // Creates the file as well as its path, because the sync removes records whose file does not
  // exist.
  std::string editor(std::string_view relative) const {
    write_file(root / relative, "editor");
    return (root / relative).string();
  }
  std::vector<UnityVersionRecord> records() const {
    auto db = ProjectDatabase::connect(root.path());
    EXPECT_TRUE(db);
    // A function that returns a value cannot use ASSERT, so a failed connect is recorded and an
    // empty list returned.
    return db ? get_unity_installations(db->db) : std::vector<UnityVersionRecord>{};
  }
  /// "Path Version LoadedFromHub [Extra]" of each record.
  std::vector<std::string> described() const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      // Path and Version are dereferenced as strings, so this is meant for the state after a sync,
      // when records with an invalid path are gone.
      std::string line = fmt::format("{} {} {}", *r.document.get("Path")->as_string(),
                                     *r.document.get("Version")->as_string(), r.document.get("LoadedFromHub")->fmt());
      if (const auto* extra = r.document.get("Extra")) line += " " + extra->fmt();
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      // Keeps the lines of one target, so that messages logged by the database or other parts do
      // not disturb the exact comparison.
      if (r.target == unity_management_target) out.push_back(fmt::format("{}: {}", support::log::level_name(r.level), r.message));
    }
    return out;
  }
  // The version text must parse, since the result is dereferenced. The path is taken as raw bytes
  // and need not be valid UTF-8.
  static HubEditor hub_editor(std::string path, std::string_view version = "2022.3.22f1") {
    return HubEditor{*UnityVersion::parse(version), fs::path(std::move(path))};
  }

  // Must stay declared before io, whose initializer reads root.path(); members are built in the
  // order of declaration.
  TempDir root;
  DefaultEnvironmentIo io{root.path()};
  support::log::CaptureSink log;
};

// Seven records go in. Two have no usable path, one names a file that is gone and one repeats an
// earlier path, which leaves three; one new editor is added, so four remain.
TEST_F(HubRegistrySync, RemovesUpdatesAndAdds) {
  const std::string a = editor("a/Editor/Unity");
  const std::string b = editor("b/Editor/Unity");
  const std::string c = editor("c/Editor/Unity");
  const std::string gone = (root / "gone/Editor/Unity").string();
  // This editor is not in the Hub list below, so its flag must turn from true to false. The
  // additional field shows that the rest of the document is carried along.
  bson::BsonDocument with_extra = record(bson::BsonValue(b), bson::BsonValue(true), "2021.3.5f1");
  (void)with_extra.insert_full("Extra", bson::BsonValue(7));
  // Built by hand because record() would add the LoadedFromHub field that has to be absent here.
  // The Hub lists this path with 2022.3.22f1, yet the record is expected to keep 2019.4.31f1.
  bson::BsonDocument no_flag;
  (void)no_flag.insert_full("Path", bson::BsonValue(c));
  (void)no_flag.insert_full("Version", bson::BsonValue("2019.4.31f1"));
  // The order is relied on below: it fixes the order of the removal messages and the indexes into
  // before. The fifth path is another spelling of the fourth.
  store({record(bson::BsonValue(5)), record(bson::BsonValue(bson::Null{})), record(bson::BsonValue(gone)),
         record(bson::BsonValue(a)), record(bson::BsonValue((root / "a//Editor/./Unity").string())),
         std::move(with_extra), std::move(no_flag)});
  // The ids are given on insertion, so they are read back here for the messages and for the check
  // of which duplicate was kept.
  const auto before = records();
  ASSERT_EQ(before.size(), 7u);
  log.clear();

  const std::string added = editor("new/Editor/Unity");
  // The byte 0xff cannot occur in UTF-8, so this path cannot be stored as text. The log shows it
  // as the replacement character, the bytes ef bf bd.
  const std::vector<HubEditor> hub = {hub_editor(a), hub_editor(added, "6000.0.1f1"), hub_editor("/bad/\xff/Unity"),
                                      hub_editor(added, "6000.0.1f1"), hub_editor(c)};
  ASSERT_TRUE(update_unity_records_from_hub(io, hub)) << "sync failed";

  EXPECT_THAT(described(), ElementsAre(a + " 2022.3.22f1 Boolean(true)",  // a Linux path kept byte for byte
                                       b + " 2021.3.5f1 Boolean(false) Int32(7)",  // no longer listed: kept
                                       c + " 2019.4.31f1 Boolean(true)",  // the missing flag set
                                       added + " 6000.0.1f1 Boolean(true)"));  // listed twice, added once
  EXPECT_THAT(log_lines(),
              ElementsAre("Info: Removed Unity with invalid or empty path: " + before[0].document.get("_id")->fmt(),
                          "Info: Removed Unity with invalid or empty path: " + before[1].document.get("_id")->fmt(),
                          "Info: Removed nonexistent Unity: " + gone,
                          "Info: Removed duplicate Unity: " + (root / "a//Editor/./Unity").string(),
                          "Info: Adding Unity from Unity Hub: " + added,
                          "Info: Ignoring Unity from Unity Hub with non-utf8 path: /bad/\xef\xbf\xbd/Unity"));
  // The kept records are the first ones of each path.
  const auto after = records();
  // Of the two spellings at indexes 3 and 4 the earlier one survives with its id, so it was kept
  // in place and not stored anew.
  EXPECT_EQ(*after[0].document.get("_id"), *before[3].document.get("_id"));

  // A second run changes nothing.
  log.clear();
  // The path that is not UTF-8 was not stored, so it is reported again on each run, while the
  // other editors are already in line and log nothing.
  ASSERT_TRUE(update_unity_records_from_hub(io, hub));
  EXPECT_EQ(records().size(), 4u);
  EXPECT_THAT(log_lines(), ElementsAre("Info: Ignoring Unity from Unity Hub with non-utf8 path: /bad/\xef\xbf\xbd/Unity"));
}

TEST_F(HubRegistrySync, WindowsPathsRewrittenToTheirNormalForm) {
  // Relative to the environment root on this system, so that the file exists.
  editor("C:/Unity/2022/Editor/Unity.exe");
  // Under Windows rules this path equals the Hub's, despite the forward slashes and the doubled
  // one. The one record is therefore updated: path rewritten with backslashes, flag set to true,
  // version left at 2019.4.31f1.
  store({record(bson::BsonValue("C:/Unity/2022//Editor/Unity.exe"), bson::BsonValue(false), "2019.4.31f1")});
  const std::vector<HubEditor> hub = {hub_editor("C:\\Unity\\2022\\Editor\\Unity.exe")};
  // The style is passed in, so Windows path rules can be checked while running on another system.
  ASSERT_TRUE(update_unity_records_from_hub(io, hub, {.style = platform::path::Style::Windows}));
  EXPECT_THAT(described(), ElementsAre("C:\\Unity\\2022\\Editor\\Unity.exe 2019.4.31f1 Boolean(true)"));
}

TEST_F(HubRegistrySync, NoHubEditorsAndAnEmptyRegistry) {
  ASSERT_TRUE(update_unity_records_from_hub(io, {}));
  EXPECT_TRUE(records().empty());
  // The sync succeeds and leaves a database file behind even when there was nothing to remove or
  // add.
  EXPECT_TRUE(fs::exists(root / "zur.liteDb"));
}

TEST_F(HubRegistrySync, HeldDatabaseFails) {
  // Has to stay alive until the sync returns, since it is this open connection that blocks the
  // second one.
  auto held = ProjectDatabase::connect(root.path());
  ASSERT_TRUE(held);
  const std::vector<HubEditor> hub = {hub_editor("/a/Unity")};
  // A wait limit of zero makes the blocked connect give up at once, so the test does not sit
  // through the default wait.
  auto synced = update_unity_records_from_hub(io, hub,
                                              {.connect = {.wait_limit = std::chrono::milliseconds(0),
                                                           .poll = std::chrono::milliseconds(1)}});
  EXPECT_FALSE(synced);
}

}  // namespace unity_registry_sync_test
