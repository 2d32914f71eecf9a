// The project creation information through the dispatcher, on a temporary
// data folder with a real project database: the whole answer, the editor
// versions it takes, the published numbers, the default folder stored once,
// the timing line, and the failures before and after the publication.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>

#include <orvandel/templates/templates_state.hpp>

#include "project_list_fixture.hpp"

namespace project_creation_info_test {

using namespace project_list_fixture;
namespace json = support::json;
namespace tpl = orvandel::templates;

// Quotes and escapes through the project's own serializer, so paths and names in the expected text
// are written the way compact JSON writes them.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(text)); }

// The id doubles as the display name. The extra text is spliced in unescaped right after the
// updateDate value, so a non-empty one must begin with a comma, as in `, "unityVersion":
// ">=2022.3.22"`.
std::string template_file(std::string_view id, std::string_view base, std::string_view date, std::string_view extra = "") {
  return fmt::format(R"({{"$type": "com.orvandel.companion.custom-template", "formatVersion": "1.0", "displayName": "{0}", )"
                     R"("id": "{0}", "base": "{1}", "updateDate": "{2}"{3}}})",
                     id, base, date, extra);
}

// Only name and id are quoted here. Versions, date and source go in as raw JSON, so callers pass
// "null" or text that already has its quotes. The answers are compared as whole strings, which
// makes the key order part of the check.
std::string entry(std::string_view name, std::string_view id, std::string_view versions, std::string_view date,
                  bool packages, std::string_view source, bool available) {
  return fmt::format(R"({{"display_name":{},"id":{},"unity_versions":[{}],"update_date":{},"has_unitypackage":{},)"
                     R"("source_path":{},"available":{}}})",
                     json_text(name), json_text(id), versions, date, packages, source, available);
}

// Newest first by number, not by text: 2022.3.22f1 stands before 2022.3.6f1 because 22 is greater
// than 6, while a plain string sort would put them the other way round.
constexpr std::string_view kAllViroze = R"("6000.0.67f1","2022.3.22f1","2022.3.6f1","2019.4.31f1")";

// Wraps the settings hooks of the base fixture and points HOME at a temporary folder, so that the
// clock, the saves and the default project folder are all under the test's control.
class CreationInfo : public ProjectListTest {
 protected:
  CreationInfo() {
    // The settings files' reads move the clock on, so that the timing line
    // shows the settings step; their saves are counted and may fail.
    settings_files.load = [this, load = settings_files.load](const auto& with) {
      // 1250 microseconds show up as "1.25ms" in the timing line. The clock moves nowhere else in
      // this fixture, which is why the database and template steps are expected to read 0ns.
      manual.advance(std::chrono::microseconds(1250));
      return load(with);
    };
    // The init-capture takes the earlier hook before the assignment replaces it. Calling
    // settings_files.save from inside the lambda instead would call the lambda itself without end.
    settings_files.save = [this, save = settings_files.save](const auto& value, const auto& with,
                                                             const auto& check) -> orvandel::state::SettingsIoResult {
      // Counted before the refusal below, so a refused save counts as an attempt too.
      ++settings_saves;
      if (fail_settings_save) {
        return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "disk refused"));
      }
      return save(value, with, check);
    };
  }

  // Hands the app the fixture's own TemplatesState, so a test can read what the command published
  // through the same pointer.
  void manage_all(std::string_view gui_config = "{}") {
    manage(gui_config);
    EXPECT_TRUE(fake.app()->state().manage_shared(templates).has_value());
  }

  // Writes the records straight into the unityVersions collection and saves them through a
  // connection that lives only as long as this call.
  void store_editors(std::vector<BsonDocument> documents) const {
    auto db = connect();
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db.db, "unityVersions", std::move(documents)).has_value());
    ASSERT_TRUE(db.save().has_value());
  }

  orvandel::shell::FakeAnswer information() {
    return fake.call("environment_project_creation_information", json::Object{}).wait();
  }

  std::vector<std::string> info_lines() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.target == projects::projects_target && r.level == support::log::Level::Info) out.push_back(r.message);
    }
    return out;
  }

  // Must be declared before home_env, whose initializer reads its path. Members are destroyed in
  // reverse order, so HOME is restored before the folder goes away.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  std::shared_ptr<tpl::TemplatesState> templates = std::make_shared<tpl::TemplatesState>();
  // Atomic, as is the flag below, so the hooks may run on another thread than the one that reads
  // the count.
  std::atomic<int> settings_saves{0};
  std::atomic<bool> fail_settings_save{false};
};

TEST_F(CreationInfo, AnswersEveryTemplateWithItsVersionsNewestFirstAndStoresTheDefaultFolderOnce) {
  // Only 2019.4.31f1 and 2022.3.22f1 are expected from these six records. The repeated version
  // counts once, and the missing, unparsable and integer ones add nothing. The sole record with
  // 2022.3.22f1 spells its key in lower case, so the lookup has to ignore case.
  store_editors({
      doc({{"Path", BsonValue("/e/1")}, {"Version", BsonValue("2019.4.31f1")}}),
      doc({{"Path", BsonValue("/e/2")}}),
      doc({{"Path", BsonValue("/e/3")}, {"Version", BsonValue("not a version")}}),
      doc({{"Path", BsonValue("/e/4")}, {"version", BsonValue("2022.3.22f1")}}),
      doc({{"Path", BsonValue("/e/5")}, {"Version", BsonValue("2019.4.31f1")}}),
      doc({{"Path", BsonValue("/e/6")}, {"Version", BsonValue(std::int32_t{2022})}}),
  });
  const fs::path folder = root / "velmoth/templates";
  // The lone byte E9 is not valid UTF-8. The file must still be listed, with U+FFFD in its place
  // in source_path.
  const std::string non_utf8 = "caf\xe9.orvandel-template";
  write_file(folder / "dated.orvandel-template",
             template_file("com.example.dated", "com.quenwick7.velmoth.blank", "2024-03-01T00:00:00Z",
                           R"(, "unityPackages": ["Assets/a.unitypackage"])"));
  // The range narrows the base's four versions to 6000.0.67f1 and 2022.3.22f1; 2022.3.6f1 and
  // 2019.4.31f1 fall below it. The half second comes back as .500, since fractions are written in
  // groups of three digits.
  write_file(folder / "half.orvandel-template", template_file("com.example.half", "com.quenwick7.velmoth.viroze.avatars",
                                                              "2024-03-01T00:00:00.5Z", R"(, "unityVersion": ">=2022.3.22")"));
  // The base does not exist, so the template is still listed, but with no versions and as not
  // available.
  write_file(folder / "micro.orvandel-template",
             template_file("com.example.micro", "com.example.missing", "2024-03-01T00:00:00.000001Z"));
  write_file(folder / non_utf8,
             template_file("com.example.nano", "com.quenwick7.velmoth.viroze.worlds", "2024-03-01T00:00:00.123456789Z"));
  write_file(root / "Templates/Old/package.json", "{}");
  write_file(root / "Templates/Old/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2019.4.31f1\nm_EditorVersionWithRevision: 2019.4.31f1 (bd5abf232a62)\n");
  manage_all();

  // Keyed by the raw file name, because the order in which the folder lists its files is not known
  // in advance.
  const std::map<std::string, std::string> files = {
      {"dated.orvandel-template",
       entry("com.example.dated", "com.example.dated", R"("2022.3.22f1","2019.4.31f1")", R"("2024-03-01T00:00:00+00:00")",
             true, R"("velmoth/templates/dated.orvandel-template")", true)},
      {"half.orvandel-template",
       entry("com.example.half", "com.example.half", R"("6000.0.67f1","2022.3.22f1")", R"("2024-03-01T00:00:00.500+00:00")",
             false, R"("velmoth/templates/half.orvandel-template")", true)},
      {"micro.orvandel-template",
       entry("com.example.micro", "com.example.micro", "", R"("2024-03-01T00:00:00.000001+00:00")", false,
             R"("velmoth/templates/micro.orvandel-template")", false)},
      {non_utf8, entry("com.example.nano", "com.example.nano", kAllViroze, R"("2024-03-01T00:00:00.123456789+00:00")", false,
                       "\"velmoth/templates/caf\xef\xbf\xbd.orvandel-template\"", true)},
  };
  std::string expected_templates =
      entry("VIRoze Avatars", "com.quenwick7.velmoth.viroze.avatars", kAllViroze, "null", false, "null", true) + "," +
      entry("VIRoze Worlds", "com.quenwick7.velmoth.viroze.worlds", kAllViroze, "null", false, "null", true) + "," +
      entry("Blank", "com.quenwick7.velmoth.blank", R"("2022.3.22f1","2019.4.31f1")", "null", false, "null", true);
  auto dir = io.read_dir(folder);  // file templates follow the folder's listing order
  ASSERT_TRUE(dir.has_value());
  while (auto e = dir->next()) {
    if (!*e) break;
    // at() throws on a name that is not in the map, so an unexpected file in the folder fails the
    // test.
    expected_templates += "," + files.at((*e)->file_name().string());
  }
  // The folder template comes last and gives its full path, while the file templates give theirs
  // relative to the data folder.
  expected_templates += "," + entry("Old", "com.quenwick7.velmoth.zur.Old", R"("2019.4.31f1")", "null", false,
                                    json_text((root / "Templates/Old").string()), true);
  const std::string projects_folder = (home.path() / "ZIZevoDudadirEzevavaru/Projects").string();
  auto expected = [&](int version) {
    return fmt::format(R"({{"templates":[{}],"recent_project_locations":[],"favorite_templates":[],)"
                       R"("last_used_template":null,"templates_version":{},"default_path":{}}})",
                       expected_templates, version, json_text(projects_folder));
  };

  const auto first = information();
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.json, expected(0));
  EXPECT_EQ(settings_saves, 1);
  EXPECT_EQ(orvandel::testing::read_file(root / "settings.json").find(json_text(projects_folder)) != std::string::npos, true);
  // Eight templates: three built in, four from files and one from the Templates folder.
  EXPECT_EQ(info_lines(),
            std::vector<std::string>{"project creation info loaded in 1.25ms (database 0ns, templates 0ns, 8 templates)"});
  EXPECT_EQ(templates->current()->version, 0u);

  const auto second = information();
  ASSERT_TRUE(second.ok) << second.json;
  EXPECT_EQ(second.json, expected(1));
  // The first call stored the default folder, so the second finds it in the settings and has
  // nothing to save.
  EXPECT_EQ(settings_saves, 1);
}

TEST_F(CreationInfo, CopiesTheConfigurationAndKeepsAStoredDefaultFolder) {
  write_file(root / "settings.json", R"({"defaultProjectPath": "/work/Projects"})");
  manage_all(R"({"recentProjectLocations": ["/old", "/new"], "favoriteTemplates": ["com.example.fav"],)"
             R"( "lastUsedTemplate": "com.quenwick7.velmoth.blank"})");
  const auto answer = information();
  ASSERT_TRUE(answer.ok) << answer.json;
  auto parsed = json::parse(answer.json);
  ASSERT_TRUE(parsed.has_value());
  const json::Object& o = *parsed->if_object();
  EXPECT_EQ(json::to_compact(*o.find("recent_project_locations")), R"(["/old","/new"])");
  EXPECT_EQ(json::to_compact(*o.find("favorite_templates")), R"(["com.example.fav"])");
  EXPECT_EQ(json::to_compact(*o.find("last_used_template")), R"("com.quenwick7.velmoth.blank")");
  EXPECT_EQ(json::to_compact(*o.find("default_path")), R"("/work/Projects")");
  EXPECT_EQ(settings_saves, 0);
}

TEST_F(CreationInfo, ADatabaseThatCannotBeOpenedPublishesNothing) {
  // A run of x bytes has no database header, so opening fails before any template is published or
  // any settings are saved.
  write_file(root / "zur.liteDb", std::string(8192, 'x'));
  manage_all();
  const auto answer = information();
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with(R"({"type":"Unrecoverable")")) << answer.json;
  EXPECT_EQ(templates->current(), nullptr);
  EXPECT_EQ(settings_saves, 0);
}

TEST_F(CreationInfo, AFailedSettingsSaveKeepsThePublishedListAndUsesUpItsNumber) {
  manage_all();
  fail_settings_save = true;
  const auto failed = information();
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.json.find("disk refused"), std::string::npos) << failed.json;
  ASSERT_NE(templates->current(), nullptr);
  // The list is published before the settings are saved, so it stays in place although the call as
  // a whole fails.
  EXPECT_EQ(templates->current()->version, 0u);

  fail_settings_save = false;
  const auto next = information();
  ASSERT_TRUE(next.ok) << next.json;
  // Number 0 went to the failed call and is not given out again. The comma in the pattern keeps 1
  // from matching 10 or more.
  EXPECT_NE(next.json.find(R"("templates_version":1,)"), std::string::npos) << next.json;
}

}  // namespace project_creation_info_test
