// The project list through `environment_projects` on the fake shell: the rows
// made from hand-built records (every field's readings, the reply's exact
// text), the four iterator steps over stored documents and user packages, and
// the registering sequence with a failure at the database save and at the
// settings save.

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>

#include "project_list_fixture.hpp"

namespace project_list_test {

using namespace project_list_fixture;
namespace json = support::json;
using orvandel::testing::read_file;
using support::log::Level;
using velmoth_litedb::bson::BsonArray;
using velmoth_litedb::bson::Null;

// The tests that look at the rows of the list. They choose the extras, store records, and call the
// command through the shell.
class ProjectRows : public ProjectListTest {
 protected:
  /// Manages the states on a configuration without the refresh and with
  /// these `projectExtras` entries (path, entry as JSON text).
  void manage_extras(const std::vector<std::pair<std::string, std::string>>& extras) {
    json::Object entries;
    // The parse result is dereferenced unchecked, so an entry has to be valid JSON.
    for (const auto& [path, entry] : extras) entries.insert(path, *json::parse(entry));
    json::Object config;
    config.insert("projectSyncIntervalSecs", json::Value(0));
    config.insert("projectExtras", json::Value(std::move(entries)));
    // The states are built here from the members as they stand, so a test that wants a database
    // cache or another settings clock sets it before calling this.
    manage(json::to_compact(json::Value(std::move(config))));
  }
};

TEST_F(ProjectRows, TheReplyIsCompactAndInKeyOrderAndLeavesOutRecordsWithoutATextPath) {
  const std::string full = at("Full");
  std::filesystem::create_directories(full);
  manage_extras({{full, R"({"subtitle": "Sub"})"}});
  // Nothing has been stored yet: a list without records is a successful, empty array and not an
  // error.
  auto empty = list_projects();
  ASSERT_TRUE(empty.ok) << empty.json;
  EXPECT_EQ(empty.json, "[]");

  // Four records and two rows: the first has a number as its `Path` and the third has no `Path` at
  // all, and both are left out without failing the call. The second fills the fields of a row, the
  // last has nothing but a path.
  store({
      doc({{"Path", BsonValue(std::int32_t{7})}}),
      doc({{"Path", BsonValue(full)},
           {"UnityVersion", BsonValue("2022.3.22f1")},
           {"CreatedAt", BsonValue(unix_ms(-1000))},
           {"LastModified", BsonValue(unix_ms(1500))},
           {"Type", BsonValue(std::int32_t{8})},
           {"Favorite", BsonValue(true)},
           {"velmoth", BsonValue(doc({{"display_name", BsonValue("Shown")},
                                      {"cached_unity_version", BsonValue("2022.3.22f1")},
                                      {"unity_revision", BsonValue("abc")},
                                      {"is_valid", BsonValue(true)},
                                      {"build_target", BsonValue("Android")}}))}}),
      doc({{"UnityVersion", BsonValue("2022.3.22f1")}}),
      doc({{"Path", BsonValue("/")}}),
  });
  auto answer = list_projects();
  ASSERT_TRUE(answer.ok) << answer.json;
  // Type 8 reads as Avatars, and the date 1,000 ms before 1970 stays negative. The root path has
  // no last component, so `/` serves as both names. Its missing values show the defaults: null for
  // optional texts and flags, 0 for dates, false for the favorite. Doubled braces are literal ones
  // for `fmt::format`, and the single pair takes the path.
  EXPECT_EQ(answer.json,
            fmt::format(R"([{{"name":"Shown","folder_name":"Full","subtitle":"Sub","path":"{}","project_type":"Avatars",)"
                        R"("unity":"2022.3.22f1","unity_revision":"abc","last_modified":1500,"created_at":-1000,)"
                        R"("favorite":true,"is_exists":true,"is_valid":true,"build_target":"Android"}},)"
                        R"({{"name":"/","folder_name":"/","subtitle":null,"path":"/","project_type":"Unknown",)"
                        R"("unity":"unknown","unity_revision":null,"last_modified":0,"created_at":0,)"
                        R"("favorite":false,"is_exists":true,"is_valid":null,"build_target":null}}])",
                        full));
}

TEST_F(ProjectRows, TheReplyIsTheTextTheRowsValueIsAnsweredWithEvenForOddNames) {
  // Folder names and texts that JSON escapes or keeps as they are: quotes
  // and backslashes, control characters, text beyond ASCII, a separator
  // some scripts read as a line end, and a path of some 850 bytes (the
  // database indexes paths of up to 1,023).
  std::string long_rel;
  // Four parts of 201 bytes, each with a slash, and `deep` make 812 bytes; the temporary folder's
  // own path comes on top. The length is spread over several parts because file systems commonly
  // limit one name to 255 bytes.
  for (int i = 0; i < 4; ++i) long_rel += fmt::format("{}{}/", i, std::string(200, 'd'));
  long_rel += "deep";
  const std::vector<std::string> names = {
      "say \"hi\"",    "back\\slash", "tab\tand\x01\x1f\x7f", "Проект ✨ 日本語 🎨", "line\u2028sep",
      "</script><!--", long_rel,
  };
  std::vector<BsonDocument> documents;
  std::vector<std::pair<std::string, std::string>> extras;
  // One record and one extras entry for each name, so that the odd text passes through the path,
  // the folder name, the display name and the subtitle alike. The name with `</script>` holds a
  // slash and therefore becomes two nested folders.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = at(names[i]);
    std::filesystem::create_directories(path);
    documents.push_back(
        doc({{"_id", BsonValue(static_cast<std::int32_t>(i + 1))},
             {"Path", BsonValue(path)},
             {"UnityVersion", BsonValue("2022.3.22f1")},
             {"velmoth", BsonValue(doc({{"display_name", BsonValue("shown \"" + names[i] + "\"")}}))}}));
    // The cut at 40 counts bytes, but it shortens the long ASCII path alone. The name beyond ASCII
    // has 31 bytes, so no character of it is split, which would leave invalid UTF-8 in the entry.
    extras.emplace_back(path,
                        R"({"subtitle": )" + json::to_compact(json::Value("sub \\ " + names[i].substr(0, 40))) + "}");
  }
  // A record whose folder is never made and which has no extras entry. It still gives a row, which
  // is the one added to `names.size()` in the count below.
  documents.push_back(doc({{"_id", BsonValue(std::int32_t{100})}, {"Path", BsonValue(at("gone \"folder\""))}}));
  manage_extras(extras);
  store(std::move(documents));

  auto answer = list_projects();
  ASSERT_TRUE(answer.ok) << answer.json;
  // The rows again, answered as any value is: through a reply's resolve.
  auto rows = projects::load_project_list(*settings, io, fake.app(), *config, *list, list->services());
  ASSERT_TRUE(rows.has_value());
  json::Array values;
  for (const projects::GuiProject& row : *rows) values.push_back(row.to_json());
  // Empty until the reply calls back, so a reply that never answers fails the comparison below as
  // well.
  std::optional<std::string> resolved;
  orvandel::shell::Reply reply([&](bool ok, std::string text) {
    EXPECT_TRUE(ok);
    resolved = std::move(text);
  });
  ASSERT_TRUE(reply.resolve(json::Value(std::move(values))));
  // The whole text is compared, byte for byte: a difference in escaping, key order or spacing
  // between the command's reply and the general JSON writer shows here.
  EXPECT_EQ(resolved, std::optional<std::string>(answer.json));
  ASSERT_EQ(answer.value().if_array()->size(), names.size() + 1);
  for (const std::string& name : names) {
    // The path is searched for in its JSON form, quotes and escapes included, since the raw text
    // of a name with a quote or backslash does not occur in the reply.
    EXPECT_THAT(answer.json, ::testing::HasSubstr(json::to_compact(json::Value(at(name))))) << name;
  }
}

TEST_F(ProjectRows, EachFieldReadsOnlyTheKindOfValueItNames) {
  // What stands at the project's path when the list is loaded: a folder, nothing, a plain file, or
  // a symbolic link to a folder.
  enum class Folder { Dir, None, File, LinkToDir };
  // One record and the one field of its row that is checked. The position in `cases` matters: case
  // 12 is stored with the path `p12` and is expected as row 12.
  struct Case {
    std::vector<std::pair<std::string_view, BsonValue>> fields;  // after `Path`
    std::string key;
    std::string expected;  // compact JSON
    Folder folder = Folder::Dir;
  };
  const auto velmoth = [](std::initializer_list<std::pair<std::string_view, BsonValue>> f) {
    return std::pair<std::string_view, BsonValue>{"velmoth", BsonValue(doc(f))};
  };
  // In the order of the stored codes, which start at 1: index 0 is code 1, and index 7, `Avatars`,
  // is code 8.
  const std::vector<std::string> type_names = {"LegacySdk2", "LegacyWorlds", "LegacyAvatars", "UpmWorlds", "UpmAvatars",
                                               "UpmStarter", "Worlds",       "Avatars",       "VpmStarter"};
  // Many cases store a fitting value in the wrong BSON kind and expect the default, so no
  // conversion takes place: the text "8" and the Int64 8 are both an unknown type. The revision
  // needs equal version texts, not a version that can be parsed: "odd" matches "odd", while one
  // trailing space breaks the match. A date of 9,999 ticks, one short of a millisecond, gives the
  // same result as 0 ticks, so dates before 1970 round down and not toward zero.
  std::vector<Case> cases = {
      // the project type: Int32 codes 1 to 9 only
      {{{"Type", BsonValue(std::int32_t{0})}}, "project_type", R"("Unknown")"},
      {{{"Type", BsonValue(std::int32_t{10})}}, "project_type", R"("Unknown")"},
      {{{"Type", BsonValue(std::int32_t{-1})}}, "project_type", R"("Unknown")"},
      {{{"Type", BsonValue("8")}}, "project_type", R"("Unknown")"},
      {{{"Type", BsonValue(std::int64_t{8})}}, "project_type", R"("Unknown")"},
      // the Unity version, printed in its standard form
      {{{"UnityVersion", BsonValue("2022.3.22f1")}}, "unity", R"("2022.3.22f1")"},
      {{{"UnityVersion", BsonValue("not a version")}}, "unity", R"("unknown")"},
      {{{"UnityVersion", BsonValue(std::int32_t{2022})}}, "unity", R"("unknown")"},
      {{}, "unity", R"("unknown")"},
      // the revision only while it belongs to the stored version text
      {{{"UnityVersion", BsonValue("2022.3.22f1")},
        velmoth({{"cached_unity_version", BsonValue("2022.3.22f1")}, {"unity_revision", BsonValue("abc")}})},
       "unity_revision", R"("abc")"},
      {{{"UnityVersion", BsonValue("2022.3.22f1")},
        velmoth({{"cached_unity_version", BsonValue("2022.3.21f1")}, {"unity_revision", BsonValue("abc")}})},
       "unity_revision", "null"},
      {{{"UnityVersion", BsonValue("2022.3.22f1")},
        velmoth({{"cached_unity_version", BsonValue("2022.3.22f1 ")}, {"unity_revision", BsonValue("abc")}})},
       "unity_revision", "null"},
      {{velmoth({{"cached_unity_version", BsonValue("2022.3.22f1")}, {"unity_revision", BsonValue("abc")}})},
       "unity_revision", "null"},
      {{{"UnityVersion", BsonValue("odd")}, velmoth({{"cached_unity_version", BsonValue("odd")}, {"unity_revision", BsonValue("r")}})},
       "unity_revision", R"("r")"},
      // dates: milliseconds since 1970, 0 when not a date
      {{}, "last_modified", "0"},
      {{{"LastModified", BsonValue(unix_ms(0))}}, "last_modified", "0"},
      {{{"LastModified", BsonValue(unix_ms(1700000000123))}}, "last_modified", "1700000000123"},
      {{{"LastModified", BsonValue(std::int64_t{5})}}, "last_modified", "0"},
      {{{"CreatedAt", BsonValue(unix_ms(-86400000))}}, "created_at", "-86400000"},
      {{{"CreatedAt", BsonValue(bson::DateTime{0})}}, "created_at", "-62135596800000"},
      {{{"CreatedAt", BsonValue(bson::DateTime{9999})}}, "created_at", "-62135596800000"},
      // the favourite flag: a Boolean only
      {{{"Favorite", BsonValue(true)}}, "favorite", "true"},
      {{{"Favorite", BsonValue(std::int32_t{1})}}, "favorite", "false"},
      // the folder test
      {{}, "is_exists", "true", Folder::Dir},
      {{}, "is_exists", "false", Folder::None},
      {{}, "is_exists", "false", Folder::File},
      {{}, "is_exists", "true", Folder::LinkToDir},
      // the program's own fields
      {{velmoth({{"is_valid", BsonValue(false)}})}, "is_valid", "false"},
      {{velmoth({{"is_valid", BsonValue(std::int32_t{1})}})}, "is_valid", "null"},
      {{{"velmoth", BsonValue("not a document")}}, "is_valid", "null"},
      {{velmoth({{"build_target", BsonValue("Android")}})}, "build_target", R"("Android")"},
      {{velmoth({{"build_target", BsonValue(Null{})}})}, "build_target", "null"},
      {{velmoth({{"display_name", BsonValue("Shown")}})}, "name", R"("Shown")"},
      {{velmoth({{"DISPLAY_NAME", BsonValue("Any case")}})}, "name", R"("Any case")"},
      {{velmoth({{"display_name", BsonValue(std::int32_t{3})}})}, "name", "{folder}"},
      // the subtitle: under the exact path text only (configured below)
      {{}, "subtitle", R"("Sub")"},
      {{}, "subtitle", "null"},
      {{}, "subtitle", "null"},
  };
  // Adds a case for each valid code behind the table, for example code 9 with `VpmStarter`; the
  // codes just outside the range, 0 and 10, stand in the table itself.
  for (std::size_t i = 0; i < type_names.size(); ++i) {
    cases.push_back({{{"Type", BsonValue(static_cast<std::int32_t>(i + 1))}}, "project_type", "\"" + type_names[i] + "\""});
  }

  // The link's target has to exist, because a link to nothing would not count as a folder.
  std::filesystem::create_directories(tree / "elsewhere");
  std::vector<BsonDocument> documents;
  std::vector<std::pair<std::string, std::string>> extras;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The folder name carries the index, which ties a row back to its case.
    const std::string path = at(fmt::format("p{}", i));
    switch (cases[i].folder) {
      case Folder::Dir: std::filesystem::create_directories(path); break;
      case Folder::None: break;
      case Folder::File: write_file(path, "not a folder"); break;
      case Folder::LinkToDir: std::filesystem::create_directory_symlink(tree / "elsewhere", path); break;
    }
    BsonDocument d = doc({{"Path", BsonValue(path)}});
    // The case's fields follow `Path` in the stored document.
    for (const auto& [name, value] : cases[i].fields) (void)d.insert_full(std::string(name), value);
    documents.push_back(std::move(d));
  }
  // The three subtitle cases: the exact path, the path in other letter case,
  // an entry without a subtitle.
  std::size_t sub = 0;
  while (cases[sub].key != "subtitle") ++sub;
  // The search above stops at the first subtitle case and relies on the three standing next to
  // each other. With the table as it is, `sub` is 35: `p35` gets its subtitle, `p36` has an entry
  // under `P36` only and stays null, and `p37` has an entry that holds just a banner.
  extras.emplace_back(at(fmt::format("p{}", sub)), R"({"subtitle": "Sub"})");
  std::string upper = at(fmt::format("P{}", sub + 1));
  extras.emplace_back(upper, R"({"subtitle": "Wrong"})");
  extras.emplace_back(at(fmt::format("p{}", sub + 2)), R"({"bannerPath": "/b.png"})");
  manage_extras(extras);
  store(std::move(documents));

  auto answer = list_projects();
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value rows = answer.value();
  // An assertion and not an expectation, since the loop below indexes the rows by case number.
  ASSERT_EQ(rows.if_array()->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value& row = (*rows.if_array())[i];
    // Checked before the field, so that a row out of place shows as a wrong path and not as a
    // puzzling value.
    EXPECT_EQ(*row.if_object()->find("path"), json::Value(at(fmt::format("p{}", i))));
    std::string expected = cases[i].expected;
    // The table cannot know the index, so `{folder}` stands for the folder's own name: a display
    // name that is not text falls back to it.
    if (expected == "{folder}") expected = fmt::format(R"("p{}")", i);
    EXPECT_EQ(json::to_compact(*row.if_object()->find(cases[i].key)), expected) << "case " << i << " " << cases[i].key;
  }
}

// ---- the iterator steps ----

TEST(ProjectDocumentSteps, EachSkipsTheUnreadableDocumentBetweenReadableOnes) {
  // The steps work on a database held in memory, so this test needs no folders, shell or pools.
  auto db = velmoth_litedb::file_io::DatabaseFile::new_empty();
  auto insert = [&](std::string_view collection, std::vector<BsonDocument> docs) {
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db, collection, std::move(docs)).has_value());
  };
  // The second editor's version lacks its last part and the fourth has a number as its path. Each
  // lies between readable documents, so a step that stopped at the first bad one would miss what
  // follows.
  insert(velmoth_vpm::environment::UNITY_VERSIONS_COLLECTION,
         {
             doc({{"Path", BsonValue("/u/a")}, {"Version", BsonValue("2022.3.22f1")}, {"LoadedFromHub", BsonValue(true)}}),
             doc({{"Path", BsonValue("/u/b")}, {"Version", BsonValue("2022.3")}}),
             doc({{"Path", BsonValue("/u/c")}, {"Version", BsonValue("6000.0.67f1")}, {"LoadedFromHub", BsonValue(std::int32_t{1})}}),
             doc({{"Path", BsonValue(std::int32_t{1})}, {"Version", BsonValue("2022.3.22f1")}}),
             doc({{"Path", BsonValue("/u/e")}, {"Version", BsonValue("2019.4.31f1")}}),
         });
  // The second record has no readable path. The third has a null display name, and the root path
  // has no folder name, two cases which the walks below treat differently.
  insert("projects", {
                         doc({{"Path", BsonValue("/p/A")}, {"velmoth", BsonValue(doc({{"display_name", BsonValue("Shown")}}))}}),
                         doc({{"Path", BsonValue(std::int32_t{2})}}),
                         doc({{"Path", BsonValue("/p/B")}, {"velmoth", BsonValue(doc({{"display_name", BsonValue(Null{})}}))}}),
                         doc({{"Path", BsonValue("/")}}),
                         doc({{"Path", BsonValue("/p/C")}}),
                     });

  using projects::DocumentCursor;
  std::vector<projects::UnityVersionEntry> editors;
  DocumentCursor unity(db, velmoth_vpm::environment::UNITY_VERSIONS_COLLECTION);
  while (auto e = projects::unity_version_document_next(unity)) editors.push_back(*e);
  // Three of the five editors remain, in stored order. `LoadedFromHub` counts as true only as a
  // Boolean: the Int32 1 and the missing field both read as false.
  EXPECT_EQ(editors, (std::vector<projects::UnityVersionEntry>{
                         {"/u/a", "2022.3.22f1", true}, {"/u/c", "6000.0.67f1", false}, {"/u/e", "2019.4.31f1", false}}));

  std::vector<projects::ProjectDisplayEntry> shown;
  DocumentCursor display(db, "projects");
  while (auto e = projects::project_document_display_next(display)) shown.push_back(*e);
  // Without a text display name the folder name is shown, so `/p/B` gives B; the root path is
  // shown as itself.
  EXPECT_EQ(shown, (std::vector<projects::ProjectDisplayEntry>{{"Shown", "/p/A"}, {"B", "/p/B"}, {"/", "/"}, {"C", "/p/C"}}));

  std::vector<projects::ProjectFolderEntry> folders;
  // A new cursor, because the one before has been walked to its end.
  DocumentCursor valid(db, "projects");
  while (auto e = projects::project_document_valid_path_next(valid)) folders.push_back(*e);
  // This walk gives the folder name and passes over display names, so the first entry is A and not
  // Shown. The root path is skipped, having no folder name to give.
  EXPECT_EQ(folders, (std::vector<projects::ProjectFolderEntry>{{"A", "/p/A"}, {"B", "/p/B"}, {"C", "/p/C"}}));

  // A collection that does not exist ends the walk at once; it is not an error.
  DocumentCursor none(db, "no such collection");
  EXPECT_FALSE(projects::project_document_display_next(none));

  std::vector<velmoth_vpm::environment::UserPackage> packages(3);
  // The byte `\xff` never occurs in UTF-8, so the middle folder cannot be given as text and its
  // package is passed over.
  const char* folders_in[] = {"/pk/a", "/pk/\xff", "/pk/c"};
  for (int i = 0; i < 3; ++i) {
    packages[i].folder = folders_in[i];
    packages[i].manifest.name = fmt::format("com.example.p{}", i);
  }
  // The span is itself the cursor: a step takes what it has walked off the front, so `rest`
  // shrinks while `packages` stays as it is.
  std::span<const velmoth_vpm::environment::UserPackage> rest(packages);
  std::vector<std::pair<std::string, std::string>> walked;
  while (auto e = projects::utf8_path_next(rest)) walked.emplace_back(e->path, e->manifest.name);
  EXPECT_EQ(walked, (std::vector<std::pair<std::string, std::string>>{{"/pk/a", "com.example.p0"}, {"/pk/c", "com.example.p2"}}));
  // The walk has used up the span, including the package it skipped.
  EXPECT_TRUE(rest.empty());
}

// ---- the registering sequence ----

TEST_F(ProjectRows, WithTheDatabaseCacheAChangeFromOutsideIsSeenByTheNextCall) {
  // Set before the states are managed, because the list state is built from `services` at that
  // point.
  services.connect.cache = std::make_shared<velmoth_litedb::DatabaseCache>();
  std::filesystem::create_directories(tree / "A");
  manage_extras({});
  const auto record = [&](bool favorite) {
    // The fixed `_id` lets the later update replace this record and not add another.
    return doc({{"_id", BsonValue(std::int32_t{1})}, {"Path", BsonValue(at("A"))}, {"Favorite", BsonValue(favorite)}});
  };
  store({record(false)});
  auto first = list_projects();
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_THAT(first.json, ::testing::HasSubstr(R"("favorite":false)"));

  // Nothing changed: the database file stays as the first call left it.
  const auto file = root / "zur.liteDb";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  auto second = list_projects();
  ASSERT_TRUE(second.ok) << second.json;
  // The same reply alone would not show whether the database was written, hence the look at the
  // file below.
  EXPECT_EQ(second.json, first.json);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A save that puts a new file in the old one's place gives the path another inode number, even
  // when the bytes are the same.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged database is not written again";

  // The creator tool changes the record (a file of the same size); its file
  // times are put back as they were.
  {
    // The block ends the connection before the next list call, which needs the database for
    // itself.
    auto db = connect();
    ASSERT_EQ(velmoth_litedb::file_io::update_documents(db.db, "projects", {record(true)}), std::size_t{1});
    ASSERT_TRUE(db.save().has_value());
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Size, access time and modification time now match what the earlier call left, so a cache that
  // went by these alone would answer with the old record. `utimensat` cannot set the change time,
  // which the system keeps itself.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto third = list_projects();
  ASSERT_TRUE(third.ok) << third.json;
  // The flag has changed only in the file, so true here shows that the call read it again.
  EXPECT_THAT(third.json, ::testing::HasSubstr(R"("favorite":true)"));
}

TEST_F(ProjectRows, AListLoadOverUnchangedFilesLeavesTheirTimesAlone) {
  for (const char* name : {"A", "B"}) std::filesystem::create_directories(tree / name);
  manage_extras({});
  store({doc({{"_id", BsonValue(std::int32_t{1})}, {"Path", BsonValue(at("A"))}}),
         doc({{"_id", BsonValue(std::int32_t{2})}, {"Path", BsonValue(at("B"))}})});
  // Both projects are named, since a load drops the records that the settings list leaves out.
  list_in_settings({at("A"), at("B")});
  // The first load writes the files in the program's own layout.
  auto first = list_projects();
  ASSERT_TRUE(first.ok) << first.json;

  // The order counts: the last part of the test takes the backup copy as `files[1]`.
  const std::vector<fs::path> files = {root / "settings.json", root / "velmoth/zur-settings-backup.json",
                                       root / "velmoth/settings.json", root / "zur.liteDb"};
  // Times an hour back, so that a rewrite within the same clock tick shows too.
  std::vector<struct stat> before(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(::stat(files[i].c_str(), &before[i]), 0) << files[i];
    struct timespec times[2] = {before[i].st_atim, before[i].st_mtim};
    times[0].tv_sec -= 3600;
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, files[i].c_str(), times, 0), 0);
    // Read again after the shift, so that the times compared below are those an hour back and not
    // the original ones.
    ASSERT_EQ(::stat(files[i].c_str(), &before[i]), 0);
  }
  // Two calls, so that a write put off by the first would still show after the second.
  for (int call = 0; call < 2; ++call) {
    auto again = list_projects();
    ASSERT_TRUE(again.ok) << again.json;
    EXPECT_EQ(again.json, first.json);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat after {};
    ASSERT_EQ(::stat(files[i].c_str(), &after), 0) << files[i];
    // The inode number shows a file that was replaced, the modification time one that was written
    // in place; both have to stay.
    EXPECT_EQ(after.st_ino, before[i].st_ino) << files[i] << " was replaced";
    EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << files[i] << " was written";
    EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << files[i] << " was written";
  }

  // A project the creator tool listed meanwhile is carried in, and the settings are written again.
  std::filesystem::create_directories(tree / "C");
  // Replaces the whole settings file by the short form holding the list alone. C has a folder and
  // a place in the list, but no record.
  list_in_settings({at("A"), at("B"), at("C")});
  struct stat listed {};
  // The backup's state before the call, for the comparison at the end.
  ASSERT_EQ(::stat(files[1].c_str(), &listed), 0);
  auto changed = list_projects();
  ASSERT_TRUE(changed.ok) << changed.json;
  EXPECT_THAT(changed.json, ::testing::HasSubstr(at("C")));
  struct stat backup {};
  ASSERT_EQ(::stat(files[1].c_str(), &backup), 0);
  // A new inode number means the backup was put in place as a new file, the opposite of what the
  // unchanged loads above had to show.
  EXPECT_NE(backup.st_ino, listed.st_ino) << "the backup copy follows the changed settings";
}

/// The 64-bit FNV-1a digest of a file's bytes, and its size.
std::string digest_of(const fs::path& file) {
  // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1. An
  // empty file gives "0 bytes cbf29ce484222325", the starting value unchanged. The size stands in
  // the text so that a mismatch tells at once whether the length changed too.
  const std::string bytes = read_file(file);
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // The cast keeps a byte from 0x80 up from being sign-extended, which would flip the upper 56
    // bits of the hash where `char` is signed.
    hash ^= static_cast<unsigned char>(c);
    // Unsigned overflow wraps modulo 2 to the 64th, as the digest needs.
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{} bytes {:016x}", bytes.size(), hash);
}

TEST_F(ProjectRows, TheFilesALoadWritesKeepTheirBytes) {
  // The creator tool reads both files: a list load that changes the records
  // (one listed in another form, one stored twice, one stored in another
  // form, one not listed) writes the settings byte for byte as it always
  // has, and the database with these records field for field (its index
  // levels are drawn at random, so its bytes differ from one run to the
  // next). The folders do not exist and the dates are fixed, so nothing else
  // counts.
  manage_extras({});
  const auto id = [](int n) { return BsonValue(std::int32_t{n}); };
  // Made with a fixed creation date, one second after 1970, and not with the time of the run.
  velmoth_litedb::file_io::DatabaseFile model = velmoth_litedb::file_io::DatabaseFile::new_empty(unix_ms(1000));
  ASSERT_TRUE(
      velmoth_litedb::file_io::insert_documents(
          model, "projects",
          {doc({{"_id", id(1)}, {"Path", BsonValue("/no-such-root/P/A")}, {"Favorite", BsonValue(false)}}),
           doc({{"_id", id(2)},
                {"Path", BsonValue("/no-such-root/P/B")},
                {"Favorite", BsonValue(false)},
                {"CreatedAt", BsonValue(unix_ms(5000))},
                {"LastModified", BsonValue(unix_ms(6000))}}),
           doc({{"_id", id(3)},
                {"Path", BsonValue("/no-such-root/P/B")},
                {"Favorite", BsonValue(true)},
                {"CreatedAt", BsonValue(unix_ms(4000))},
                {"LastModified", BsonValue(unix_ms(7000))}}),
           doc({{"_id", id(4)}, {"Path", BsonValue("/no-such-root/P//C")}, {"UnityVersion", BsonValue("2022.3.22f1")}}),
           doc({{"_id", id(5)}, {"Path", BsonValue("/no-such-root/P/D")}})})
          .has_value());
  auto image = model.serialize();
  ASSERT_TRUE(image.has_value());
  // The serialized image becomes the database file directly, without a connection, so the records
  // reach the load exactly as they are written above.
  write_file(root / "zur.liteDb", std::string_view(reinterpret_cast<const char*>(image->data()), image->size()));
  // A is listed with a `/./` in its path, C plainly although its record has a double slash, and D
  // is missing. The paths do not contain the temporary folder, whose name would otherwise change
  // the digests from run to run.
  write_file(
      root / "settings.json",
      R"({"userProjects": ["/no-such-root/P/./A", "/no-such-root/P/B", "/no-such-root/P/C"], "defaultProjectPath": "/no-such-root/P"})");

  auto listed = list_projects();
  ASSERT_TRUE(listed.ok) << listed.json;
  std::vector<std::string> stored;
  for (const BsonDocument& record : records()) stored.push_back(text_of(record));
  // The two records of B become one: it keeps `_id` 2, is a favorite because one of them was, and
  // takes the earlier creation date (4 s, not 5) and the later modification date (7 s, not 6). C's
  // stored path has lost its double slash, and D is gone.
  EXPECT_THAT(
      stored,
      ::testing::ElementsAre(
          R"(Document({"_id": Int32(1), "Path": String("/no-such-root/P/A"), "Favorite": Boolean(false)}))",
          R"(Document({"_id": Int32(2), "Path": String("/no-such-root/P/B"), "Favorite": Boolean(true), )"
          R"("CreatedAt": DateTime(1970-01-01T00:00:04.0000000), "LastModified": DateTime(1970-01-01T00:00:07.0000000)}))",
          R"(Document({"_id": Int32(4), "Path": String("/no-such-root/P/C"), "UnityVersion": String("2022.3.22f1")}))"));
  // The settings and their backup share one digest, so the copy is exact. A change to the written
  // layout or to a default value changes these texts, and with them what the creator tool gets to
  // read.
  const std::vector<std::pair<fs::path, std::string>> files = {
      {root / "settings.json", "591 bytes f1fe79d85645c54c"},
      {root / "velmoth/zur-settings-backup.json", "591 bytes f1fe79d85645c54c"},
      {root / "velmoth/settings.json", "75 bytes 68cbb920f5d01ad8"},
  };
  for (const auto& [file, expected] : files) EXPECT_EQ(digest_of(file), expected) << file;
}

TEST_F(ProjectRows, CallsAtOnceRunOnTheListsOneThreadAndEachAnswersEveryRow) {
  // More folders than one folder-test task takes, so that the tests spread
  // over the blocking pool while the list's own file work stays on its
  // thread; one record's folder is gone (the relocation looks for it there).
  constexpr int kFolders = 600;
  std::vector<BsonDocument> documents;
  std::vector<std::string> paths;
  for (int i = 0; i < kFolders; ++i) {
    // Padded to three digits, so the last folder is `P599`. Index 7 gets a record and a place in
    // the list but no folder.
    const std::string path = at(fmt::format("P{:03}", i));
    if (i != 7) std::filesystem::create_directories(path);
    documents.push_back(doc({{"_id", BsonValue(std::int32_t{i + 1})}, {"Path", BsonValue(path)}}));
    paths.push_back(path);
  }
  manage_extras({});
  store(std::move(documents));
  // All paths are listed, the missing folder's too, so the load has no reason to drop a record.
  list_in_settings(paths);

  constexpr int kCalls = 4;
  std::vector<orvandel::shell::FakeCall> calls;
  calls.reserve(kCalls);
  // The calls are started without waiting for one another; waiting inside this loop would run them
  // one after the other and test nothing about overlap.
  for (int i = 0; i < kCalls; ++i) calls.push_back(fake.call("environment_projects", support::json::Object{}));
  std::vector<std::string> answers;
  answers.reserve(kCalls);
  for (auto& call : calls) {
    auto answer = call.wait();
    ASSERT_TRUE(answer.ok) << answer.json;
    // 600 rows, so the record whose folder is gone still has its row.
    ASSERT_EQ(answer.value().if_array()->size(), static_cast<std::size_t>(kFolders));
    answers.push_back(answer.json);
  }
  // Overlapping loads must not show each other's half-done work, so the texts have to be
  // identical.
  for (const std::string& answer : answers) EXPECT_EQ(answer, answers.front());
  EXPECT_THAT(answers.front(), ::testing::HasSubstr(at("P599")));
  // Four calls have not made the list's own pool grow beyond its one thread, which is what keeps
  // its file work in sequence.
  EXPECT_EQ(list->list_thread().thread_count(), std::size_t{1});
}

TEST_F(ProjectRows, WithTheDatabaseCacheRecordsAddedFromOutsideAreListedWhenTheSettingsListThem) {
  services.connect.cache = std::make_shared<velmoth_litedb::DatabaseCache>();
  // Puts the age of loaded settings in the test's hands. Like the cache, it has to be set before
  // the states are managed.
  settings_clock = manual.clock();
  for (const char* name : {"A", "B", "C"}) std::filesystem::create_directories(tree / name);
  manage_extras({});
  store({doc({{"_id", BsonValue(std::int32_t{1})}, {"Path", BsonValue(at("A"))}})});
  auto first = list_projects();
  ASSERT_TRUE(first.ok) << first.json;
  // B already has a folder, but neither a record nor a place in the settings, and a folder by
  // itself is not listed.
  EXPECT_THAT(first.json, ::testing::Not(::testing::HasSubstr(at("B"))));

  // The creator tool adds B to the database and to its settings list; C
  // reaches the database only.
  store({doc({{"_id", BsonValue(std::int32_t{2})}, {"Path", BsonValue(at("B"))}}),
         doc({{"_id", BsonValue(std::int32_t{3})}, {"Path", BsonValue(at("C"))}})});
  // B is named before A on purpose of order: the stored paths below still come in `_id` order, A
  // first.
  write_file(root / "settings.json", fmt::format(R"({{"userProjects": ["{}", "{}"]}})", at("B"), at("A")));
  // Loaded settings are reused for a second; two seconds on the manual clock make the next call
  // read the new list from the file.
  manual.advance(std::chrono::seconds(2));
  auto next = list_projects();
  ASSERT_TRUE(next.ok) << next.json;
  EXPECT_THAT(next.json, ::testing::AllOf(::testing::HasSubstr(at("A")), ::testing::HasSubstr(at("B")),
                                          ::testing::Not(::testing::HasSubstr(at("C")))));
  // The settings list is what the registry follows: a record it does not name goes.
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{at("A"), at("B")}));
  // The removal leaves a trace in the log. The space after the path makes sure the whole path was
  // named and not just the start of a longer one.
  EXPECT_THAT(log.messages(Level::Info),
              ::testing::Contains(::testing::StartsWith(fmt::format("removing the project record of {} ", at("C")))));
}

// The tests that call the registering sequence directly, without the command. They compare the
// files' bytes before and after, to show which of the two saves took place.
class ProjectRegistration : public ProjectListTest {
 protected:
  /// Record A stored; the settings list A and B, a project without a record.
  void prepare() {
    make_project(tree / "A");
    make_project(tree / "B");
    // B is left without a record, so a sequence that runs through has something to change in the
    // database.
    store({doc({{"Path", BsonValue(at("A"))}})});
    write_file(root / "settings.json", fmt::format(R"({{"userProjects": ["{}", "{}"]}})", at("A"), at("B")));
    // Taken after both files are written; a test that expects no write compares with these bytes.
    settings_before = read_file(root / "settings.json");
    database_before = read_file(root / "zur.liteDb");
  }

  // The result has three outcomes: an error, an empty optional when the change was discarded, or
  // the database, still open, after the saves. `sync` chooses whether the settings list is brought
  // in line before or after the database save.
  std::expected<std::optional<velmoth_litedb::ProjectDatabase>, orvandel::commands::CommandError> run(
      const projects::ProjectChangeFn& change, projects::SettingsSync sync) {
    return projects::register_projects(projects::ProjectRegistry{*settings, io, list->services()}, change, sync);
  }

  /// The stored `userProjects` of a settings file.
  static std::string user_projects(const std::string& text) {
    auto v = json::parse(text);
    // Text that cannot be parsed, is not an object or lacks the key gives a marker that no JSON
    // array can equal, so a comparison fails with a readable message.
    if (!v || !v->is_object() || !v->if_object()->find("userProjects")) return "(none)";
    return json::to_compact(*v->if_object()->find("userProjects"));
  }

  // Looks for the error logged when settings that were changed are let go without having been
  // saved.
  bool dropped_logged() const {
    for (const auto& r : log.records()) {
      if (r.level == Level::Error && r.message.starts_with("dropped without save")) return true;
    }
    return false;
  }

  std::string settings_before;
  std::string database_before;
};

TEST_F(ProjectRegistration, SavesTheDatabaseThenTheSettingsAndHandsTheDatabaseBackOpen) {
  manage();
  prepare();
  auto saved = run([](velmoth_litedb::ProjectDatabase&) { return projects::ProjectChange::Save; },
                   projects::SettingsSync::AfterDatabaseSave);
  ASSERT_TRUE(saved.has_value());
  // The outer value says that the sequence succeeded, the inner one that it handed back a
  // database.
  ASSERT_TRUE(saved->has_value());
  // Still open: another connection would wait for it.
  EXPECT_EQ(velmoth_vpm::environment::get_projects((*saved)->db).size(), 2u);
  // Closes the database; `stored_paths` opens a connection of its own and would otherwise wait for
  // this one.
  saved->reset();
  // B has its record now, although the change function itself added nothing: it comes from the
  // settings list.
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{at("A"), at("B")}));
  EXPECT_EQ(user_projects(read_file(root / "settings.json")), fmt::format(R"(["{}","{}"])", at("A"), at("B")));
  EXPECT_FALSE(read_file(root / "velmoth/settings.json").empty());
}

TEST_F(ProjectRegistration, AFailedDatabaseSaveWritesNeitherFile) {
  manage();
  for (auto sync : {projects::SettingsSync::BeforeDatabaseSave, projects::SettingsSync::AfterDatabaseSave}) {
    const bool before = sync == projects::SettingsSync::BeforeDatabaseSave;
    SCOPED_TRACE(before ? "mirrored before the save" : "mirrored after the save");
    // The second round starts as the first did: without log records from before, and with both
    // files removed so that `prepare` stores A into a new database. In the first round there is
    // nothing to remove, which `remove` accepts.
    log.clear();
    std::filesystem::remove(root / "settings.json");
    std::filesystem::remove(root / "zur.liteDb");
    prepare();
    const auto db_file = root / "zur.liteDb";
    auto failed = run(
        [&](velmoth_litedb::ProjectDatabase&) {
          // The file is put aside and a folder takes its place, which the
          // save cannot replace.
          std::filesystem::rename(db_file, root / "zur.liteDb.aside");
          // Writing a file below the database's path turns that path into a folder, and one with
          // content, so that a rename onto it fails.
          write_file(db_file / "blocker", "");
          return projects::ProjectChange::Save;
        },
        sync);
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(std::string(failed.error().text()), ::testing::HasSubstr("zur.liteDb"));
    // The folder has to go before the file can return to its name. Restoring it lets the next
    // lines compare the stored bytes with those from before.
    std::filesystem::remove_all(db_file);
    std::filesystem::rename(root / "zur.liteDb.aside", db_file);
    EXPECT_EQ(read_file(db_file), database_before);
    // The settings come after the database: since that save failed, they are left as they were in
    // both orders.
    EXPECT_EQ(read_file(root / "settings.json"), settings_before);
    EXPECT_FALSE(std::filesystem::exists(root / "velmoth/settings.json"));
    EXPECT_FALSE(std::filesystem::exists(root / "velmoth/zur-settings-backup.json"));
    // The list's order has changed the settings by then: their drop is logged.
    EXPECT_EQ(dropped_logged(), before);
  }
}

TEST_F(ProjectRegistration, AFailedSettingsSaveLeavesTheSavedDatabase) {
  // Replaced before `manage`, which builds the settings state from these functions; loading still
  // works and just the save fails.
  settings_files.save = [](const velmoth_vpm::environment::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                           const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult {
    return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "settings are read-only"));
  };
  manage();
  prepare();
  auto failed = run([](velmoth_litedb::ProjectDatabase&) { return projects::ProjectChange::Save; },
                    projects::SettingsSync::BeforeDatabaseSave);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "settings are read-only");
  // The database was saved before the settings failed, and it is not rolled back: B keeps its
  // record while the settings file stays old.
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{at("A"), at("B")}));
  EXPECT_EQ(read_file(root / "settings.json"), settings_before);
  // The save was tried and its error went to the caller, so this does not count as settings
  // dropped without a save.
  EXPECT_FALSE(dropped_logged());
}

TEST_F(ProjectRegistration, ADiscardedChangeOrAFailedChangeWritesNothing) {
  manage();
  prepare();
  auto discarded = run([](velmoth_litedb::ProjectDatabase&) { return projects::ProjectChange::Discard; },
                       projects::SettingsSync::AfterDatabaseSave);
  ASSERT_TRUE(discarded.has_value());
  // Discarding is a success without a database: the outer value is there, the inner one is empty.
  EXPECT_FALSE(discarded->has_value());
  auto failed = run(
      [](velmoth_litedb::ProjectDatabase&) -> std::expected<projects::ProjectChange, orvandel::commands::CommandError> {
        return std::unexpected(orvandel::commands::CommandError::unrecoverable_message("no"));
      },
      projects::SettingsSync::AfterDatabaseSave);
  ASSERT_FALSE(failed.has_value());
  // The error of the change function reaches the caller with its text unaltered.
  EXPECT_EQ(failed.error().text(), "no");
  EXPECT_EQ(read_file(root / "zur.liteDb"), database_before);
  EXPECT_EQ(read_file(root / "settings.json"), settings_before);
  // In this order the settings are touched after the database save, which neither run reaches, so
  // there are no changed settings to drop.
  EXPECT_FALSE(dropped_logged());
}

}  // namespace project_list_test
