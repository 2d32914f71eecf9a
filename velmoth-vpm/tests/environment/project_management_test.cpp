// The project registry on the project database: the import of the creator
// tool's project list, record lookups and changes, and a database file written
// through the registry and read back by the engine.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/testing/expected_matchers.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include "../support/temp_dir.hpp"

namespace project_management_test {

using namespace velmoth_vpm::environment;
using velmoth_litedb::bson::BsonDocument;
using velmoth_litedb::bson::BsonValue;
using velmoth_litedb::bson::DateTime;
using velmoth_litedb::bson::Null;
using velmoth_litedb::file_io::DatabaseFile;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::unity_project::ProjectType;
using velmoth_vpm::unity_project::UnityProject;
using support::testing::FailsWithText;
using support::testing::Succeeded;
using ::testing::ElementsAre;
constexpr auto Windows = platform::path::Style::Windows;
constexpr auto Posix = platform::path::Style::Posix;

// The revision in brackets is what the tests expect back from cached_unity_revision(), and the
// plain version is expected from unity_version(). A change here has to be repeated in those
// checks.
constexpr std::string_view kProjectVersion =
    "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (887be4894c44)\n";

/// An empty database as a connection leaves it: the "projects" collection
/// with its `Path` index.
DatabaseFile fresh_db() {
  DatabaseFile db = DatabaseFile::new_empty();
  auto path = velmoth_litedb::expression::parse_expression("$.Path");
  EXPECT_TRUE(path.has_value());
  // The index has to accept equal keys: several tests put two or more records with the same path
  // into one database.
  EXPECT_TRUE(velmoth_litedb::file_io::ensure_index(db, "projects", "Path", std::move(*path), false).has_value());
  return db;
}

/// A stored record: its path, favourite flag, times and a display name.
struct Stored {
  // A BSON value instead of a string, so that a case can store a number as the path and get a
  // record without a usable one.
  BsonValue path;
  bool favorite = false;
  // Times are raw ticks. Values up to 1000 are printed as numbers by summary(), so a record the
  // registry leaves alone shows up as "1 1".
  std::uint64_t created = 1;
  std::uint64_t modified = 1;
  std::string display = "";
};

void store(DatabaseFile& db, const std::vector<Stored>& records) {
  std::vector<BsonDocument> docs;
  for (const Stored& s : records) {
    BsonDocument d;
    (void)d.insert_full("Path", s.path);
    (void)d.insert_full("CreatedAt", DateTime{s.created});
    (void)d.insert_full("LastModified", DateTime{s.modified});
    (void)d.insert_full("Favorite", s.favorite);
    // The display name sits one level down, inside "velmoth", which is where display_name() looks
    // for it. The lambda is called at once to build that sub-document.
    if (!s.display.empty()) (void)d.insert_full("velmoth", [&] {
      BsonDocument v;
      (void)v.insert_full("display_name", BsonValue(s.display));
      return v;
    }());
    docs.push_back(std::move(d));
  }
  ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db, "projects", std::move(docs)).has_value());
}

/// "path fav created modified display", with "now" for a time set by the
/// registry and "new" for a record it made from an unloadable folder.
std::string summary(const ProjectRecord& r) {
  const auto time = [](std::optional<DateTime> t) {
    if (!t) return std::string("-");
    // Clock times differ from run to run, so they are folded into one word. With the test data, 9
    // ticks print as "9", while a time taken from the clock is far above 1000 and prints as "now".
    return t->ticks > 1000 ? std::string("now") : std::to_string(t->ticks);
  };
  const BsonValue* fav = r.document.get("Favorite");
  std::string out = fmt::format("{} {} {} {}", r.path_str().value_or("?"), fav && fav->eq(BsonValue(true)) ? "fav" : "-",
                                time(r.created_at()), time(r.last_modified()));
  if (auto d = r.display_name()) out += " " + std::string(*d);
  // Records from store() have no UnityVersion field and get no suffix. The field has to be present
  // and Null, as ProjectRecord::make writes it when it has no version, to print for example "
  // new:Unknown".
  const BsonValue* version = r.document.get("UnityVersion");
  if (version != nullptr && version->is_null()) out += fmt::format(" new:{}", name_of(r.project_type()));
  return out;
}

std::vector<std::string> summaries(const DatabaseFile& db) {
  std::vector<std::string> out;
  for (const ProjectRecord& r : get_projects(db)) out.push_back(summary(r));
  return out;
}

using List = std::optional<std::vector<std::string>>;

TEST(ProjectMigration, Scenarios) {
  struct Case {
    const char* what;
    // No value and an empty vector are different inputs: without a list the records stay, with an
    // empty one every record goes.
    List listed;
    std::vector<Stored> records;
    std::vector<std::string> records_after;
    List listed_after;
    // Left out in most cases, and then the import must log no error at all.
    std::vector<std::string> errors = {};
  };
  // In the merge case, the three C:\D records hold times 3/5, 1/9 and 2/7. The survivor takes the
  // earliest creation (1), the latest change (9), the favourite flag if one of them has it, and
  // the first record's name, giving "C:\D fav 1 9 first". Entries and stored paths are matched
  // after normalising, so C:/P/A finds C:\P\A and keeps its flag, times and name.
  const std::vector<Case> cases = {
      {"no list, no records", std::nullopt, {}, {}, std::nullopt},
      {"no list keeps the records", std::nullopt, {{"C:\\A"}}, {"C:\\A - 1 1"}, List{{"C:\\A"}}},
      {"an empty list deletes every record", List(std::vector<std::string>{}), {{"C:\\A"}, {"C:\\B"}}, {}, List(std::vector<std::string>{})},
      {"listed folders gain records, unlisted records go",
       List{{"C:\\A", "C:\\X"}},
       {{"C:\\A", true}, {"C:\\B"}},
       {"C:\\A fav 1 1", "C:\\X - now now new:Unknown"},
       List{{"C:\\A", "C:\\X"}}},
      {"a relative entry is skipped and dropped from the list",
       List{{"rel\\B", "C:\\A"}},
       {},
       {"C:\\A - now now new:Unknown"},
       List{{"C:\\A"}},
       {"Skipping relative path: rel\\B"}},
      {"a folder written another way is the same project",
       List{{"C:/P/A"}},
       {{"C:\\P\\A", true, 3, 4, "Mine"}},
       {"C:\\P\\A fav 3 4 Mine"},
       List{{"C:\\P\\A"}}},
      {"a stored path written another way is kept and normalised",
       List{{"C:\\P\\A", "C:\\P\\B"}},
       {{"C:\\P\\.\\A", true, 3, 4, "Mine"}, {"C:/P/B"}},
       {"C:\\P\\A fav 3 4 Mine", "C:\\P\\B - 1 1"},
       List{{"C:\\P\\A", "C:\\P\\B"}}},
      {"one folder listed twice gets one record",
       List{{"C:\\P\\.\\A", "C:\\P\\A"}},
       {},
       {"C:\\P\\A - now now new:Unknown"},
       List{{"C:\\P\\A"}}},
      {"duplicates merge into the first",
       std::nullopt,
       {{"C:\\D", false, 3, 5, "first"}, {"C:\\D", true, 1, 9, "second"}, {"C:\\D", false, 2, 7}, {"C:\\E"}},
       {"C:\\D fav 1 9 first", "C:\\E - 1 1"},
       List{{"C:\\E", "C:\\D"}}},
      {"a record without a text path goes when a list is present",
       List{{"C:\\A"}},
       {{BsonValue(3)}, {"C:\\A"}},
       {"C:\\A - 1 1"},
       List{{"C:\\A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatabaseFile db = fresh_db();
    store(db, c.records);
    VpmSettings settings;
    settings.as_json.user_projects = c.listed;
    // Installed before the import so that its messages are caught. The error list is compared
    // whole, so an unexpected error fails the case as well.
    support::log::CaptureSink logs;
    ASSERT_THAT(migrate_projects_from_settings(db, settings, Windows), Succeeded());
    EXPECT_EQ(summaries(db), c.records_after);
    EXPECT_EQ(logs.messages(support::log::Level::Error), c.errors);
    // The sync has to come before the second import. A record still absent from a present list
    // would be deleted by that run, and a relative entry left in it would be reported again.
    sync_user_projects_to_settings(settings, db);
    EXPECT_EQ(settings.as_json.user_projects, c.listed_after);

    // The list and the records now agree: a second run changes nothing.
    const std::vector<std::string> before = summaries(db);
    ASSERT_THAT(migrate_projects_from_settings(db, settings, Windows), Succeeded());
    EXPECT_EQ(summaries(db), before);
  }
}

TEST(ProjectMigration, LogsAndSyncOrder) {
  DatabaseFile db = fresh_db();
  store(db, {{"C:\\A"}, {"C:\\B"}});
  support::log::CaptureSink logs;
  ASSERT_THAT(migrate_projects_from_settings(db, VpmSettings{}, Windows), Succeeded());
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].target, "orvandel::commands::environment::projects");
  EXPECT_EQ(records[0].message, "migrating projects from settings.json");

  VpmSettings settings;
  settings.as_json.user_projects = {{"C:\\A", "C:\\X"}};
  // The list is not imported first, so the sync meets a list and records that disagree. C:\X has
  // no record and drops out, C:\A stays, and C:\B, which the list lacks, goes in front.
  sync_user_projects_to_settings(settings, db);
  EXPECT_EQ(settings.as_json.user_projects, List({"C:\\B", "C:\\A"}));
}

TEST(ProjectMigration, EveryRemovedRecordIsLoggedWithItsPathAndName) {
  DatabaseFile db = fresh_db();
  // One record for each way of naming it in the log: the folder name when there is no display
  // name, the display name ahead of the folder name, and the placeholders for a path that is a
  // number.
  store(db, {{"C:\\Work\\Avatar"}, {"C:\\Work\\World", false, 1, 1, "My World"}, {BsonValue(3)}});
  VpmSettings settings;
  settings.as_json.user_projects = List(std::vector<std::string>{});
  support::log::CaptureSink logs;
  ASSERT_THAT(migrate_projects_from_settings(db, settings, Windows), Succeeded());
  EXPECT_THAT(summaries(db), testing::IsEmpty());
  EXPECT_THAT(logs.messages(support::log::Level::Info),
              testing::ElementsAre("migrating projects from settings.json",
                                   "removing the project record of C:\\Work\\Avatar (Avatar): not listed in settings.json",
                                   "removing the project record of C:\\Work\\World (My World): not listed in settings.json",
                                   "removing the project record of no path (no name): not listed in settings.json"));
}

TEST(ProjectMigration, ImportsAUnityProjectFolder) {
  TempDir dir;
  write_file(dir / "Game/ProjectSettings/ProjectVersion.txt", kProjectVersion);
  DatabaseFile db = fresh_db();
  VpmSettings settings;
  // Game/. has to be stored as Game. Missing does not exist on disk and still gets a record, which
  // is why two are expected.
  settings.as_json.user_projects = {{(dir / "Game/.").string(), (dir / "Missing").string()}};
  ASSERT_THAT(migrate_projects_from_settings(db, settings, Posix), Succeeded());
  const auto records = get_projects(db);
  ASSERT_EQ(records.size(), 2U);
  const auto game = std::find_if(records.begin(), records.end(),
                                 [&](const ProjectRecord& r) { return r.path_str() == (dir / "Game").string(); });
  ASSERT_NE(game, records.end());
  EXPECT_EQ(game->unity_version()->to_string(), "2022.3.22f1");
  EXPECT_EQ(game->cached_unity_revision(), "887be4894c44");
  EXPECT_EQ(game->name(Posix), "Game");
}

TEST(ProjectRegistry, AddFindUpdateRemove) {
  TempDir dir;
  write_file(dir / "P/Game/ProjectSettings/ProjectVersion.txt", kProjectVersion);
  auto project = UnityProject::load(dir / "P/Game");
  ASSERT_THAT(project, Succeeded());
  DatabaseFile db = fresh_db();
  ASSERT_THAT(add_project(db, *project, Posix), Succeeded());
  ASSERT_THAT(add_project(db, *project, Posix), Succeeded());
  EXPECT_EQ(get_projects(db).size(), 2U) << "adding twice gives two records";

  // The stored path has no dot, so the lookups below succeed only if the given path is normalised
  // before it is compared.
  const std::string dotted = (dir / "P/./Game").string();
  auto found = find_project_by_path(db, dotted, Posix);
  ASSERT_THAT(found, Succeeded());
  ASSERT_TRUE(found->has_value());
  // One dereference opens the result, the second the optional that says whether a record matched.
  // The edits below are made on this local record and reach the database through update_project().
  ProjectRecord record = **found;
  EXPECT_EQ(record.project_type(), ProjectType::Unknown);
  EXPECT_EQ(record.cached_unity_revision(), "887be4894c44");

  record.set_display_name("Renamed");
  ASSERT_THAT(update_project(db, record), Succeeded());
  // Two records share this path. The lookup has to return the same one as before, or the new name
  // would not be seen.
  EXPECT_EQ((*find_project_by_path(db, dotted, Posix))->display_name(), "Renamed");

  const auto before = record.last_modified();
  ASSERT_THAT(update_project_last_modified(db, dotted, Posix), Succeeded());
  // Both times can fall on the same tick, so equality is accepted.
  EXPECT_GE((*find_project_by_path(db, dotted, Posix))->last_modified()->ticks, before->ticks);
  EXPECT_THAT(update_project_last_modified(db, (dir / "Other").string(), Posix), Succeeded());

  // One of two records with the same path goes and the other outlives the second call too, so the
  // path alone does not select what is removed.
  remove_project(db, record);
  EXPECT_EQ(get_projects(db).size(), 1U);
  remove_project(db, record);  // gone already: nothing happens
  remove_project(db, ProjectRecord{});
  EXPECT_EQ(get_projects(db).size(), 1U);
}

TEST(ProjectRegistry, Refusals) {
  DatabaseFile db = fresh_db();
  store(db, {{"C:\\P\\A"}});
  EXPECT_THAT(find_project_by_path(db, "P\\A", Windows), FailsWithText("project path must be absolute"));
  EXPECT_THAT(update_project_last_modified(db, "P\\A", Windows), FailsWithText("project path must be absolute"));
  // The byte FF cannot occur in UTF-8, so this path is refused even though it is absolute.
  EXPECT_THAT(find_project_by_path(db, "C:\\P\\\xFF", Windows), FailsWithText("project path is not utf8"));
  auto none = find_project_by_path(db, "C:\\P\\B", Windows);
  ASSERT_THAT(none, Succeeded());
  EXPECT_FALSE(none->has_value()) << "no record although larger and smaller paths exist";

  // make() sets no _id, and update_project() refuses the record although one with the same path is
  // stored. It does not fall back to matching by path.
  ProjectRecord without_id = ProjectRecord::make("C:\\P\\A", std::nullopt, ProjectType::Unknown);
  auto refused = update_project(db, without_id);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, support::error::ErrorKind::InvalidData);
  EXPECT_THAT(refused.error().message, ::testing::StartsWith("InvalidFieldType"));

  // Nothing has created the "projects" collection here, unlike in fresh_db(). Reading it gives an
  // empty list rather than an error.
  EXPECT_TRUE(get_projects(DatabaseFile::new_empty()).empty());
}

TEST(ProjectRegistry, SavedFileReadsBack) {
  TempDir root;
  write_file(root / "Game/ProjectSettings/ProjectVersion.txt", kProjectVersion);
  const std::string game = (root / "Game").string();
  {
    // The inner scope ends the first connection before the second one opens the same folder, so
    // the checks at the end read what save() wrote.
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value()) << db.error().message;
    VpmSettings settings;
    settings.as_json.user_projects = {{game + "/"}};
    ASSERT_THAT(migrate_projects_from_settings(db->db, settings, Posix), Succeeded());
    auto found = find_project_by_path(db->db, game, Posix);
    ASSERT_TRUE(found.has_value() && found->has_value());
    ProjectRecord record = **found;
    (void)record.document.insert_bool("Favorite", true);
    record.set_custom_unity_args({"-batchmode"});
    ASSERT_THAT(update_project(db->db, record), Succeeded());
    ASSERT_THAT(add_unity_installation(db->db, "/opt/unity/Editor/Unity",
                                       velmoth_vpm::version::UnityVersion::parse("2022.3.22f1"), true),
                Succeeded());
    ASSERT_TRUE(db->save().has_value());
  }
  auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  const auto projects = get_projects(db->db);
  ASSERT_EQ(projects.size(), 1U);
  EXPECT_EQ(projects[0].path_str(), game);
  EXPECT_EQ(*projects[0].document.get("Favorite"), BsonValue(true));
  EXPECT_EQ(projects[0].custom_unity_args(), std::vector<std::string>{"-batchmode"});
  EXPECT_EQ(projects[0].cached_unity_revision(), "887be4894c44");
  EXPECT_TRUE(projects[0].document.get("_id")->is(velmoth_litedb::bson::BsonType::ObjectId));
  auto again = find_project_by_path(db->db, game, Posix);
  ASSERT_TRUE(again.has_value() && again->has_value()) << "the Path index is read back too";
  const auto editors = get_unity_installations(db->db);
  ASSERT_EQ(editors.size(), 1U);
  EXPECT_EQ(*editors[0].document.get("LoadedFromHub"), BsonValue(true));
  EXPECT_EQ(*editors[0].document.get("Version"), BsonValue("2022.3.22f1"));
}

}  // namespace
