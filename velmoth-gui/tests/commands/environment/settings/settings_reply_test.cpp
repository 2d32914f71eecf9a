// The settings page's reply: the record's keys in order over a real project
// database and settings files, the editors left out, the Unity Hub lookup,
// the default folders stored once, and the failures that store nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>

#include <orvandel/commands/environment/settings/settings_reply.hpp>
#include <orvandel/utils/paths.hpp>

#include "settings_fixture.hpp"

namespace settings_reply_test {

using namespace settings_fixture;
namespace bson = velmoth_litedb::bson;
using bson::BsonDocument;
using bson::BsonValue;
using cmd_settings::SettingsReplyServices;

// Field names go in exactly as written, in their order, which lets a test store odd spellings such
// as `VERSION`. The result of the insert is dropped, since the documents here do not repeat a
// name.
BsonDocument doc(std::initializer_list<std::pair<std::string_view, BsonValue>> fields) {
  BsonDocument d;
  for (const auto& [name, value] : fields) (void)d.insert_full(std::string(name), value);
  return d;
}

// Quotes and escapes a text as JSON, so that temporary paths can be placed in the settings and the
// expected replies.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(text)); }

class SettingsReply : public SettingsCommandsTest {
 protected:
  // The connection ends with this function, before the reply opens the database itself; one still
  // held would make the reply fail as in use. A failed `ASSERT` leaves only this helper: the test
  // goes on, already marked as failed.
  void store_editors(std::vector<BsonDocument> documents) const {
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db->db, "unityVersions", std::move(documents)).has_value());
    ASSERT_TRUE(db->save().has_value());
  }

  /// Services without any Unity Hub candidate, the user's folders from the
  /// temporary home and local data folders, and no wait for the database.
  [[nodiscard]] SettingsReplyServices services() const {
    SettingsReplyServices s;
    s.blocking = blocking.get();
    // With no wait allowed, a database held elsewhere gives its error at once and does not slow
    // the test down.
    s.connect.wait_limit = std::chrono::milliseconds(0);
    s.connect.poll = std::chrono::milliseconds(1);
    s.project_folder = orvandel::utils::default_project_path;
    s.backup_folder = orvandel::utils::default_project_backup_path;
    return s;
  }

  // Skips the dispatcher so that a test can pass its own services. It dereferences both states, so
  // `manage()` has to come first.
  [[nodiscard]] std::expected<cmd_settings::GuiEnvironmentSettings, orvandel::commands::CommandError> reply(
      const SettingsReplyServices& with) {
    return cmd_settings::get_environment_settings(*config, *settings, io, with);
  }

  [[nodiscard]] std::string reply_text(const SettingsReplyServices& with) {
    auto r = reply(with);
    EXPECT_TRUE(r.has_value()) << (r ? "" : std::string(r.error().text()));
    // After a failure the empty text makes the caller's comparison fail too, without touching a
    // value that is not there.
    return r ? json::to_compact(r->to_json()) : std::string();
  }

  /// Settings that already hold both folders, so that only the lookup may change them.
  void write_settings_with_hub(std::string_view hub) {
    // The `/work` folders are not created by the tests; that a path is stored is enough to keep
    // the default from replacing it.
    write_settings(fmt::format(R"({{"defaultProjectPath":"/work/Projects","projectBackupPath":"/work/Backups","pathToUnityHub":{}}})",
                               json_text(hub)));
  }
};

TEST_F(SettingsReply, AnswersTwelveKeysInOrderWithTheUsableEditorsAndWritesNothingWhenNothingChanged) {
  // The Hub file has to exist: a stored path that is still present needs no lookup result, so the
  // view has nothing to change.
  const fs::path hub = home / "hub/unityhub";
  write_file(hub, "");
  manage(R"({"backupFormat":"zip-best","releaseChannel":"beta","usePellixForZurProtocol":true,)"
         R"("defaultUnityArguments":["-force-vulkan"],"guiCompact":true,"unityHubAccessMethod":"CallHub",)"
         R"("excludeVpmPackagesFromBackup":true})");
  const std::string settings_file =
      fmt::format(R"({{"defaultProjectPath":"/work/Projects","projectBackupPath":"/work/Backups","pathToUnityHub":{},)"
                  R"("showPrereleasePackages":true}})",
                  json_text(hub.string()));
  write_settings(settings_file);
  // Three of the six records reach the reply, in stored order. Dropped are the null version, the
  // one that is no version number and the path that is not text. Field names match in any letter
  // case, and the suffix of `2022.3.22f1c1-DWR` is cut off. `LoadedFromHub` counts only as a real
  // boolean: both the text `yes` and a missing field give false. None of the editor files is
  // created here, so a record is not dropped because its file is absent.
  store_editors({
      doc({{"Path", BsonValue("/editors/2022/Editor/Unity")}, {"Version", BsonValue("2022.3.22f1c1-DWR")},
           {"LoadedFromHub", BsonValue(true)}}),
      doc({{"Path", BsonValue("/editors/unknown")}, {"Version", BsonValue()}, {"LoadedFromHub", BsonValue(true)}}),
      doc({{"Path", BsonValue("/editors/bad")}, {"Version", BsonValue("twenty-twenty-two")}}),
      doc({{"path", BsonValue("/editors/2019/Editor/Unity")}, {"VERSION", BsonValue("2019.4.31f1")}}),
      doc({{"Path", BsonValue("/editors/6000/Editor/Unity")}, {"Version", BsonValue("6000.0.67f1")},
           {"loadedfromhub", BsonValue("yes")}}),
      doc({{"Path", BsonValue(false)}, {"Version", BsonValue("2022.3.22f1")}}),
  });

  // Through the command, as the page calls it.
  const auto answer = call("environment_get_settings");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            fmt::format(R"({{"default_project_path":"/work/Projects","project_backup_path":"/work/Backups",)"
                        R"("unity_hub":{},"unity_paths":[["/editors/2022/Editor/Unity","2022.3.22f1c1",true],)"
                        R"(["/editors/2019/Editor/Unity","2019.4.31f1",false],)"
                        R"(["/editors/6000/Editor/Unity","6000.0.67f1",false]],"show_prerelease_packages":true,)"
                        R"("backup_format":"zip-best","release_channel":"beta","use_pellix_for_zur_protocol":true,)"
                        R"("default_unity_arguments":["-force-vulkan"],"gui_compact":true,)"
                        R"("unity_hub_access_method":"CallHub","exclude_vpm_packages_from_backup":true}})",
                        json_text(hub.string())));
  // Three signs that the view only read: no save was tried, the text is unchanged, and the second
  // settings file, which a save would have made, is absent.
  EXPECT_EQ(settings_saves, 0);
  EXPECT_EQ(settings_text(), settings_file);
  EXPECT_FALSE(fs::exists(root / "velmoth/settings.json"));
}

// Starts without a `settings.json`, so the reply also shows the default of each preference. Unity
// arguments that were never set come out as null, not as an empty array.
TEST_F(SettingsReply, MissingDefaultFoldersAreStoredOnceAndTheNextViewWritesNoFile) {
  manage();
  // A LocalAppData folder of the run's own ($LOCALAPPDATA) holds the new projects too.
  const std::string projects = (local / kDataFolder / "Projects").string();
  const std::string backups = (local / kDataFolder / "ProjectBackups").string();
  const std::string expected =
      fmt::format(R"({{"default_project_path":{},"project_backup_path":{},"unity_hub":"","unity_paths":[],)"
                  R"("show_prerelease_packages":false,"backup_format":"default","release_channel":"stable",)"
                  R"("use_pellix_for_zur_protocol":false,"default_unity_arguments":null,"gui_compact":false,)"
                  R"("unity_hub_access_method":"ReadConfig","exclude_vpm_packages_from_backup":false}})",
                  json_text(projects), json_text(backups));

  EXPECT_EQ(reply_text(services()), expected);
  // Both folders are filled in by one view and go out in a single save.
  EXPECT_EQ(settings_saves, 1);
  EXPECT_EQ(stored_setting("defaultProjectPath"), json_text(projects));
  EXPECT_EQ(stored_setting("projectBackupPath"), json_text(backups));

  // The second view finds both folders stored. Had it marked the settings as changed again, the
  // count below would be 2.
  EXPECT_EQ(reply_text(services()), expected);
  EXPECT_EQ(settings_saves, 1);
}

// A folder is put where the lock file belongs, so the lock cannot be opened as a file. The page
// must still get its settings; only the writing is given up.
TEST_F(SettingsReply, ALockThatCannotBeTakenLeavesTheViewAnsweredAndStoresNothing) {
  manage();
  write_settings(R"({"defaultProjectPath":"/work/Projects"})");
  // Nothing to store: the view is a read, and a read takes no lock.
  fs::create_directory(root / "settings.json.lock");
  const auto stored = call("environment_get_settings");
  ASSERT_TRUE(stored.ok) << stored.json;
  EXPECT_NE(stored.json.find(R"("default_project_path":"/work/Projects")"), std::string::npos) << stored.json;
  // A default to store: the change is refused, the view still answers with it.
  write_settings("{}");
  const std::string projects = (local / kDataFolder / "Projects").string();
  const auto defaulted = call("environment_get_settings");
  ASSERT_TRUE(defaulted.ok) << defaulted.json;
  EXPECT_NE(defaulted.json.find(R"("default_project_path":)" + json_text(projects)), std::string::npos)
      << defaulted.json;
  // Zero means that the save function was not reached: the attempt ended at the lock, before the
  // wrapper could count anything.
  EXPECT_EQ(settings_saves, 0);
  EXPECT_EQ(settings_text(), "{}");
}

// An empty list is a choice the user made and has to stay apart from a list never set, which is
// answered as null.
TEST_F(SettingsReply, AnEmptyListOfUnityArgumentsStaysAnEmptyArray) {
  manage(R"({"defaultUnityArguments":[]})");
  write_settings_with_hub("");
  const auto answer = reply(services());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(json::to_compact(*answer->to_json().if_object()->find("default_unity_arguments")), "[]");
}

// The lookup may improve the stored path but not erase it. When no candidate exists, a path to a
// removed Hub is still shown and the file stays as it was.
TEST_F(SettingsReply, TheUnityHubLookupStoresAFoundCandidateAndKeepsAStoredPathWhenNoneIsFound) {
  const std::string present = (home / "bin/unityhub").string();
  const std::string absent = (home / "nowhere/unityhub").string();
  const std::string removed = (home / "removed/unityhub").string();
  write_file(present, "");
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> candidates;
    std::string shown;
    bool saved;
  };
  // In the first case the absent candidate comes first and is passed over for the next one. In the
  // third the stored file is gone too, yet its path is answered and nothing is saved.
  const std::vector<Case> cases = {
      {"none stored, a candidate present", "", {absent, present}, present, true},
      {"a removed Hub stored, a candidate present", removed, {present}, present, true},
      {"a removed Hub stored, no candidate present", removed, {absent}, removed, false},
      {"none stored, no candidate present", "", {absent}, "", false},
  };
  manage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings_with_hub(c.stored);
    const std::string before = settings_text();
    // The counter runs on over all the cases, so each one looks only at its own difference of 1 or
    // 0.
    const int saves_before = settings_saves;
    SettingsReplyServices with = services();
    with.unity_hub_candidates = c.candidates;
    const auto answer = reply(with);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->unity_hub, c.shown);
    EXPECT_EQ(settings_saves - saves_before, c.saved ? 1 : 0);
    if (c.saved) {
      EXPECT_EQ(stored_setting("pathToUnityHub"), json_text(c.shown));
    } else {
      // The whole text is compared here, since an unwanted rewrite could leave the Hub path itself
      // the same.
      EXPECT_EQ(settings_text(), before);
    }
  }
}

// The reply changes a copy of the settings step by step and saves last, so an error on the way
// must leave the file without the Hub path already found.
TEST_F(SettingsReply, FailuresAnswerTheErrorAndStoreNothing) {
  const std::string hub = (home / "bin/unityhub").string();
  write_file(hub, "");
  manage();
  // A Hub is found each time, so every failure below drops a changed copy.
  const std::string file = R"({"pathToUnityHub":""})";
  // Has the signature of the folder lookups in the services, so it can replace both; it fails
  // without touching the settings it is given.
  const auto no_home = [](velmoth_vpm::environment::Settings&, bool&) -> std::expected<std::string, support::error::IoError> {
    return std::unexpected(support::error::IoError(support::error::ErrorKind::NotFound, "Failed to get home directory"));
  };

  {
    SCOPED_TRACE("the home folder is unknown");
    write_settings(file);
    SettingsReplyServices with = services();
    with.unity_hub_candidates = {hub};
    with.project_folder = no_home;
    with.backup_folder = no_home;
    const auto answer = reply(with);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "Failed to get home directory");
  }
  {
    SCOPED_TRACE("the project database is held by another process");
    write_settings(file);
    // This second connection is opened by the test itself and lives until the end of the block, so
    // the reply finds the database in use. The wait limit of zero in `services()` turns that into
    // an error immediately.
    auto held = velmoth_litedb::ProjectDatabase::connect(root.path());
    ASSERT_TRUE(held.has_value());
    SettingsReplyServices with = services();
    with.unity_hub_candidates = {hub};
    const auto answer = reply(with);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), velmoth_litedb::DATABASE_IN_USE);
  }
  // Covers both blocks above: neither the unknown home folder nor the held database got as far as
  // a save. It has to stand before the next block, where the refused save is counted as well.
  EXPECT_EQ(settings_saves, 0);
  EXPECT_EQ(settings_text(), file);
  {
    SCOPED_TRACE("the save fails");
    // Stays set until the end, so a block that needs a working save has to come before this one.
    fail_settings_save = true;
    SettingsReplyServices with = services();
    with.unity_hub_candidates = {hub};
    const auto answer = reply(with);
    ASSERT_FALSE(answer.has_value());
    // Unlike a lock that cannot be taken, which still gets the page its settings, a save that
    // fails makes the whole view answer the error.
    EXPECT_EQ(answer.error().text(), "disk refused");
    EXPECT_EQ(settings_text(), file);
  }
}

}  // namespace settings_reply_test
