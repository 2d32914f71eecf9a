// The settings page's editors and default Unity arguments: the editor list
// over a real project database, the folder a removal derives in both path
// styles, the removal's order (record and save before the folder) and its
// refusals, and the stored argument list.

#include <orvandel/commands/environment/settings/unity_editors.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <platform/elevation/elevation.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include "settings_fixture.hpp"

namespace unity_editors_test {

using namespace settings_fixture;
namespace bson = velmoth_litedb::bson;
namespace env = velmoth_vpm::environment;
using bson::BsonDocument;
using bson::BsonValue;
using platform::path::Style;
using velmoth_litedb::ProjectDatabase;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Keeps the fields in the order given and drops the result of each insert, so a repeated name
// would go unreported here.
BsonDocument doc(std::initializer_list<std::pair<std::string_view, BsonValue>> fields) {
  BsonDocument d;
  for (const auto& [name, value] : fields) std::ignore = d.insert_full(std::string(name), value);
  return d;
}

// Gives the text as a JSON string, quotes and escapes included, so that messages can be set into
// an expected raw answer.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(text)); }

// The derivation gets its path style and its existence check as arguments, so the Windows rows run
// on any host and nothing touches the disk.
TEST(DeriveInstallFolder, TheFolderOfEachLayout) {
  struct Case {
    Style style;
    std::string_view path;
    // The paths the fake file system admits to. The transparent comparison lets `contains` take a
    // string view.
    std::set<std::string, std::less<>> existing;
    std::string folder;  // or the refusal
    // Compared only when a folder was derived, so the refused rows leave it empty.
    std::string version_folder;
  };
  const std::string not_recognized(cmd_settings::not_recognized_message);
  const std::string drive_root(cmd_settings::drive_root_message);
  // The second row passes `EDITOR\UNITY.EXE` while only `Editor\Unity.exe` exists, and the third
  // passes `unity.exe` while only `Editor\Unity` exists; both still give `D:\Unity\2022.3.22f1`.
  // The macOS rows are accepted with nothing existing, because the bundle layout alone decides.
  // There the folder is the `.app` bundle and the version folder is its parent, while in the other
  // layouts the two are the same.
  const std::vector<Case> cases = {
      {Style::Windows,
       R"(D:\Unity\2022.3.22f1\Editor\Unity.exe)",
       {R"(D:\Unity\2022.3.22f1\Editor\Unity.exe)"},
       R"(D:\Unity\2022.3.22f1)",
       R"(D:\Unity\2022.3.22f1)"},
      {Style::Windows,
       R"(D:\Unity\2022.3.22f1\EDITOR\UNITY.EXE)",
       {R"(D:\Unity\2022.3.22f1\Editor\Unity.exe)"},
       R"(D:\Unity\2022.3.22f1)",
       R"(D:\Unity\2022.3.22f1)"},
      {Style::Windows,
       R"(D:\Unity\2022.3.22f1\Editor\unity.exe)",
       {R"(D:\Unity\2022.3.22f1\Editor\Unity)"},
       R"(D:\Unity\2022.3.22f1)",
       R"(D:\Unity\2022.3.22f1)"},
      {Style::Windows, R"(D:\Unity\2022.3.22f1\Editor\Unity.exe)", {}, not_recognized, ""},
      {Style::Windows, R"(D:\Tools\Unity.exe)", {R"(D:\Tools\Unity.exe)"}, not_recognized, ""},
      {Style::Windows, R"(C:\Editor\Unity.exe)", {R"(C:\Editor\Unity.exe)"}, drive_root, ""},
      {Style::Windows, R"(D:\Unity\2022.3.22f1\Editor\Unity.exe\..)", {}, not_recognized, ""},
      {Style::Windows, "", {}, not_recognized, ""},
      {Style::Posix,
       "/opt/2022.3.22f1/Editor/Unity",
       {"/opt/2022.3.22f1/Editor/Unity"},
       "/opt/2022.3.22f1",
       "/opt/2022.3.22f1"},
      {Style::Posix, "/Editor/Unity", {"/Editor/Unity"}, drive_root, ""},
      {Style::Posix,
       "/Applications/Unity/2022.3.22f1/Unity.app/Contents/MacOS/Unity",
       {},
       "/Applications/Unity/2022.3.22f1/Unity.app",
       "/Applications/Unity/2022.3.22f1"},
      {Style::Posix,
       "/Applications/Unity/2022.3.22f1/Unity.APP/Contents/MacOS/Unity",
       {},
       "/Applications/Unity/2022.3.22f1/Unity.APP",
       "/Applications/Unity/2022.3.22f1"},
      {Style::Posix, "/Applications/Unity.app/Contents/MacOS/Tools/Unity", {}, not_recognized, ""},
      {Style::Posix, "/opt/.app/Contents/MacOS/Unity", {}, not_recognized, ""},
      {Style::Posix, "/Applications/Unity.app/Contents/MacOS/Unity.exe", {}, not_recognized, ""},
      {Style::Posix, "/opt/Other/Editor/Unity", {}, not_recognized, ""},
  };
  for (const Case& c : cases) {
    auto derived = cmd_settings::derive_install_folder(c.path, c.style,
                                                       [&](std::string_view p) { return c.existing.contains(p); });
    // One comparison serves both outcomes: a derived folder or the refusal text, whichever came
    // back, must equal the row's `folder`.
    EXPECT_EQ(derived ? derived->folder : derived.error(), c.folder) << c.path;
    if (derived) {
      EXPECT_EQ(derived->version_folder, c.version_folder) << c.path;
    }
  }
}

// Runs the editor commands against a temporary database and temporary editors, with the host
// lookups of the removal guard replaced by fixed answers.
class UnityEditors : public SettingsCommandsTest {
 protected:
  UnityEditors() {
    manage();
    services.blocking = blocking.get();
    // With no waiting time a database held elsewhere is reported at once, which keeps the locked
    // database test quick.
    services.connect = {.wait_limit = 0ms, .poll = 1ms};
    // Only HOME is answered, with the temporary home. Every other variable reads as unset, so the
    // settings of the machine running the tests can't change what the guard protects.
    services.guard.folders.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home.path().string();
      return std::nullopt;
    };
    services.guard.folders.home_from_user_database = [] { return std::nullopt; };
    services.guard.mount_points = [] { return std::vector<fs::path>{}; };
    // Goes through the member at call time instead of handing over its present value, so a test
    // can assign `delete_tree` after construction and still be heard.
    services.delete_tree = [this](const fs::path& path) { return delete_tree(path); };
    define();
  }
  void define() { cmd_settings::define_unity_editor_arms(dispatcher, services); }

  // The connection ends with this function, which leaves the database free for the command under
  // test. A failed assertion returns from this helper only; the calling test goes on.
  void store_editors(std::vector<BsonDocument> documents) const {
    auto db = ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db->db, "unityVersions", std::move(documents)).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  // Stores records that have a path and no version, which is all the removal tests need.
  void register_editors(const Strings& paths) const {
    std::vector<BsonDocument> documents;
    for (const std::string& p : paths) documents.push_back(doc({{"Path", BsonValue(p)}}));
    store_editors(std::move(documents));
  }
  // Opens a fresh connection, so it sees what was saved to disk and not the state of some other
  // connection. It can't be used while a test holds the database. A record without a text path
  // shows up as "?" instead of vanishing from the comparison.
  Strings registered() const {
    auto db = ProjectDatabase::connect(root.path());
    // A fatal assertion can't be used in a function that returns a value, hence the separate early
    // return below.
    EXPECT_TRUE(db.has_value());
    Strings paths;
    if (!db) return paths;
    for (const env::UnityVersionRecord& record : env::get_unity_installations(db->db)) {
      const BsonValue* path = record.document.get("Path");
      paths.push_back(path && path->as_string() ? *path->as_string() : "?");
    }
    return paths;
  }
  // Creates an empty file in the `<version>/Editor/Unity` layout and returns its path; the removal
  // never needs a working program.
  std::string editor(std::string_view version) const {
    const fs::path exe = base / "Unity" / version / "Editor/Unity";
    write_file(exe, "");
    return exe.string();
  }
  orvandel::shell::FakeAnswer remove(const std::string& path) {
    return call("environment_remove_unity", {{"path", json::Value(path)}});
  }
  // Builds the whole expected answer, so the tests also pin the error type and the order of the
  // keys.
  static std::string refusal(std::string_view message) {
    return fmt::format(R"({{"type":"Unrecoverable","message":{}}})", json_text(message));
  }

  TempDir editors;
  // Resolved through symbolic links so that expected paths match even where the temporary folder
  // is reached through one. It must stay below `editors`, which its initializer reads.
  fs::path base = fs::canonical(editors.path());
  cmd_settings::UnityEditorsServices services;
  // The real deletion unless a test replaces it.
  std::function<std::expected<void, support::error::IoError>(const fs::path&)> delete_tree =
      platform::elevation::delete_tree;
};

// Of the six records three are listed. A null version, the unparsable "six" and a path that isn't
// text each drop their record. A version suffix is cut, so `6000.0.23f1-dev` is answered as
// `6000.0.23f1`, and a hub flag that is missing or not a boolean counts as false.
TEST_F(UnityEditors, TheListOfUsableRecords) {
  EXPECT_EQ(call("environment_unity_versions").json, R"({"unity_paths":[],"recommended_version":"2022.3.22f1"})");
  store_editors({
      doc({{"Path", BsonValue("/a/Editor/Unity")},
           {"Version", BsonValue("2022.3.22f1")},
           {"LoadedFromHub", BsonValue(true)}}),
      doc({{"Path", BsonValue("/b/Editor/Unity")}, {"Version", BsonValue()}, {"LoadedFromHub", BsonValue(true)}}),
      doc({{"Path", BsonValue("/c/Editor/Unity")}, {"Version", BsonValue("six")}}),
      doc({{"Path", BsonValue("/d/Editor/Unity")}, {"Version", BsonValue("6000.0.23f1-dev")}}),
      doc({{"Path", BsonValue(std::int32_t{5})}, {"Version", BsonValue("2019.4.31f1")}}),
      doc({{"Path", BsonValue("/e/Editor/Unity")},
           {"Version", BsonValue("2019.4.31f1")},
           {"LoadedFromHub", BsonValue("yes")}}),
  });
  // Listing must leave the unusable records where they are, so the file is compared byte for byte
  // afterwards.
  const std::string before = read_file(root / "zur.liteDb");
  EXPECT_EQ(call("environment_unity_versions").json,
            R"({"unity_paths":[["/a/Editor/Unity","2022.3.22f1",true],["/d/Editor/Unity","6000.0.23f1",false],)"
            R"(["/e/Editor/Unity","2019.4.31f1",false]],"recommended_version":"2022.3.22f1"})");
  EXPECT_EQ(read_file(root / "zur.liteDb"), before);
}

TEST_F(UnityEditors, RemovalSavesTheRegistryBeforeTheFolderGoes) {
  const std::string exe = editor("2022.3.22f1");
  const std::string other_case = (base / "Unity/2022.3.22f1/EDITOR/Unity").string();
  // The same path is stored twice, next to one that differs only in letter case. Removing `exe`
  // takes out a single record: three entries become `other_case` and one `exe`, which shows that
  // the match is exact.
  register_editors({other_case, exe, exe});
  Strings registry_while_deleting;
  delete_tree = [&](const fs::path& path) {
    registry_while_deleting = registered();  // also proves the lock is free
    return platform::elevation::delete_tree(path);
  };
  auto answer = remove(exe);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(registry_while_deleting, (Strings{other_case, exe}));
  // The whole version folder goes, not just its Editor folder, while the parent that may hold
  // other versions stays.
  EXPECT_FALSE(fs::exists(base / "Unity/2022.3.22f1"));
  EXPECT_TRUE(fs::exists(base / "Unity"));
  EXPECT_EQ(log.messages(support::log::Level::Info),
            Strings{fmt::format("uninstalled Unity: removed {}", (base / "Unity/2022.3.22f1").string())});
}

TEST_F(UnityEditors, RefusalsChangeNothing) {
  const std::string exe = editor("2022.3.22f1");
  const std::string unregistered = editor("2019.4.31f1");
  // Has the right layout, but its install folder `Tools` isn't named after a version.
  const std::string plain_folder = (base / "Tools/Editor/Unity").string();
  write_file(plain_folder, "");
  // Lies inside a version folder, but its own parent is `Other` and not `Editor`.
  const std::string not_editor = (base / "Unity/2022.3.22f1/Other/Unity").string();
  write_file(not_editor, "");
  // The last record spells the version `2019.4.31F1`, so the `unregistered` path stays unmatched
  // although only one letter's case differs.
  register_editors({exe, plain_folder, not_editor, (base / "Unity/2019.4.31F1/Editor/Unity").string()});
  const std::string before = read_file(root / "zur.liteDb");
  struct Case {
    std::string path;
    std::string message;
  };
  // The last path is neither registered nor in a known layout, and the layout refusal is the one
  // answered, so that check comes before the registry lookup.
  const std::vector<Case> cases = {
      {unregistered, fmt::format("refusing to uninstall: {} isn't a registered Unity editor", unregistered)},
      {plain_folder, "refusing to uninstall: Unity.exe isn't nested under a versioned install root"},
      {not_editor, "not a recognized Unity installation folder"},
      {"/Editor/Unity", "not a recognized Unity installation folder"},
  };
  for (const Case& c : cases) {
    auto answer = remove(c.path);
    ASSERT_FALSE(answer.ok) << c.path;
    EXPECT_EQ(answer.json, refusal(c.message)) << c.path;
  }
  EXPECT_EQ(read_file(root / "zur.liteDb"), before);
  EXPECT_TRUE(fs::exists(exe));
  EXPECT_TRUE(fs::exists(unregistered));
  EXPECT_TRUE(fs::exists(plain_folder));
}

TEST_F(UnityEditors, AFailedDeletionIsReportedAndTheRecordStaysGone) {
  const std::string exe = editor("2022.3.22f1");
  register_editors({exe});
  // Fails without touching the disk, which leaves the editor in place for the final check.
  delete_tree = [](const fs::path& path) -> std::expected<void, support::error::IoError> {
    return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied,
                                                   fmt::format("failed to delete {}", path.string())));
  };
  auto answer = remove(exe);
  ASSERT_FALSE(answer.ok);
  // The deletion's own message is passed on with nothing put in front of it.
  EXPECT_EQ(answer.json, refusal(fmt::format("failed to delete {}", (base / "Unity/2022.3.22f1").string())));
  EXPECT_TRUE(registered().empty());
  EXPECT_TRUE(fs::exists(exe));
}

TEST_F(UnityEditors, ALockedDatabaseRemovesNothing) {
  const std::string exe = editor("2022.3.22f1");
  register_editors({exe});
  {
    // Holds the database open for the length of this block. The block must end before `registered`
    // is called, as that needs the database itself.
    auto held = ProjectDatabase::connect(root.path());
    ASSERT_TRUE(held.has_value());
    auto answer = remove(exe);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, refusal(velmoth_litedb::DATABASE_IN_USE));
  }
  EXPECT_TRUE(fs::exists(exe));
  EXPECT_EQ(registered(), Strings{exe});
}

TEST_F(UnityEditors, DefaultArgumentsAreKeptAsGiven) {
  EXPECT_EQ(call("environment_get_default_unity_arguments").json, "[]");
  struct Case {
    std::optional<json::Value> value;  // none: the key is left out
    std::string read;
    // Tells an absent setting from a stored empty list, as both read back as `[]`.
    bool stored_null;
  };
  // The rows run in order on one configuration. The null follows a stored empty list and the left
  // out key follows a filled one, so each has a value to clear. The third row shows that empty and
  // repeated arguments are kept.
  const std::vector<Case> cases = {
      {orvandel::testing::j("[]"), "[]", false},
      {json::Value(), "[]", true},
      {orvandel::testing::j(R"(["-a","","-a"])"), R"(["-a","","-a"])", false},
      {std::nullopt, "[]", true},
  };
  for (const Case& c : cases) {
    auto set = c.value ? call("environment_set_default_unity_arguments", {{"defaultUnityArguments", *c.value}})
                       : call("environment_set_default_unity_arguments");
    ASSERT_TRUE(set.ok) << set.json;
    EXPECT_EQ(set.json, "null");
    EXPECT_EQ(call("environment_get_default_unity_arguments").json, c.read);
    EXPECT_EQ(config->get()->config.default_unity_arguments.has_value(), !c.stored_null) << c.read;
  }
  // A bare string isn't taken as a list of one, and the refused call leaves the setting cleared by
  // the last row as it was.
  auto wrong = call("environment_set_default_unity_arguments", {{"defaultUnityArguments", json::Value("-a")}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(call("environment_get_default_unity_arguments").json, "[]");
}

}  // namespace unity_editors_test
