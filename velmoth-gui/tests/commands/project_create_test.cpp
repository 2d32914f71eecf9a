// Creating a project: the name check and the recent locations as tables,
// and creations on a temporary data folder with packages served by a fake
// archive server (what each refusal or failure leaves behind, and a whole
// worlds project with its packages installed and its record stored).

#include <orvandel/commands/environment/projects/create.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/http/client.hpp>
#include <support/json/json.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/settings.hpp>

#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/templates/templates_state.hpp>

#include "../../../velmoth-vpm/tests/unity_project/migration_fixture.hpp"
#include "../support/config_text.hpp"
#include "project/planning_fixture.hpp"
#include "project_list_fixture.hpp"

namespace project_create_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace env = velmoth_vpm::environment;
namespace projects = orvandel::commands::environment::projects;
namespace tpl = orvandel::templates;
namespace v = velmoth_vpm::version;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using projects::CheckProjectNameResponse;
using support::error::IoError;
using velmoth_vpm::testing::pkg;

// ---- the name check ----

TEST(ProjectNameCheck, AppliesTheRulesInOrder) {
  // One entry per way a name can be taken or seem taken: a regular file, a folder whose name also
  // holds a percent sign, and a link whose target does not exist.
  orvandel::testing::TempDir base;
  write_file(base / "taken.txt", "a file");
  fs::create_directories(base / "Taken%");
  fs::create_symlink(base / "nowhere", base / "gone");
  // 85 characters of three bytes make 255 bytes, the longest name that passes. One more "a" gives
  // 256 and is refused, though the name has only 86 characters, so the limit counts bytes.
  const std::string wide85 = [] {
    std::string s;
    for (int i = 0; i < 85; ++i) s += "\u3042";  // three bytes each
    return s;
  }();
  using R = CheckProjectNameResponse;
  // One row: the name as typed and the single answer expected for it.
  struct Case {
    std::string name;
    R answer;
  };
  const std::vector<Case> cases = {
      // White_Space only, and names judged without what surrounds them
      {"", R::InvalidNameForFolderName},
      {" \t\r\n", R::InvalidNameForFolderName},
      {"\u3000\u00a0\u2028", R::InvalidNameForFolderName},
      {"  Fine  ", R::Ok},
      {"\u3000taken.txt\t", R::AlreadyExists},
      {" CON ", R::InvalidNameForFolderName},
      // 255 bytes pass, 256 do not, in multi-byte characters too
      {std::string(255, 'a'), R::Ok},
      {std::string(256, 'a'), R::InvalidNameForFolderName},
      {wide85, R::WideChar},
      {wide85 + "a", R::InvalidNameForFolderName},
      // device names, whole and in any letter case
      {"CON", R::InvalidNameForFolderName},
      {"Aux", R::InvalidNameForFolderName},
      {"lpt0", R::InvalidNameForFolderName},
      {"COM0", R::InvalidNameForFolderName},
      {"nul", R::InvalidNameForFolderName},
      {"PRN", R::InvalidNameForFolderName},
      {"con.txt", R::Ok},
      {"CON1", R::Ok},
      {"COM10", R::Ok},
      {"COMa", R::Ok},
      // refused characters; nothing else is
      {"a|b", R::InvalidNameForFolderName},
      {"a:b", R::InvalidNameForFolderName},
      {"a\"b", R::InvalidNameForFolderName},
      {"a*b", R::InvalidNameForFolderName},
      {"a<b>", R::InvalidNameForFolderName},
      {"why?", R::InvalidNameForFolderName},
      {"a/b", R::InvalidNameForFolderName},
      {"a\\b", R::InvalidNameForFolderName},
      {"tab\x01inside", R::Ok},
      {"trailing.", R::Ok},
      // what exists comes before the percent sign
      {"taken.txt", R::AlreadyExists},
      {"Taken%", R::AlreadyExists},
      {"50%", R::MayCompatibilityProblem},
      {"50%\u00e9", R::MayCompatibilityProblem},
      {"caf\u00e9", R::WideChar},
      // a broken link is no file
      {"gone", R::Ok},
  };
  // One folder serves the whole table, which works because the check is expected to create
  // nothing.
  for (const Case& c : cases) {
    // Comparing the texts rather than the enumerators makes a failure readable, and the quotes
    // around the name show leading and trailing blanks.
    EXPECT_EQ(projects::to_string(projects::check_project_name(base.path().string(), c.name)),
              projects::to_string(c.answer))
        << '"' << c.name << '"';
  }
}

// ---- the recent locations ----

TEST(RecentProjectLocations, KeepsAtMostEightWithTheNewestLast) {
  // `before` and `after` run from the oldest to the newest location.
  struct Case {
    std::string what;
    std::vector<std::string> before;
    std::string location;
    std::vector<std::string> after;
  };
  // "/x" stands at index 3 of a list already longer than eight, so the same data serves both a new
  // location and one that is already listed.
  const std::vector<std::string> ten = {"/0", "/1", "/2", "/x", "/4", "/5", "/6", "/7", "/8", "/9"};
  // The list is cut when a new location is added, not when a known one is used again. With ten
  // entries, "/n" drops "/0", "/1" and "/2" and joins the remaining seven, which makes eight. "/x"
  // is taken out of the ten and put back at the end, so ten remain. Locations match by exact text:
  // neither letter case nor a trailing separator is evened out.
  const std::vector<Case> cases = {
      {"empty", {}, "/a", {"/a"}},
      {"seven others",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7"},
       "/n",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/n"}},
      {"eight others lose the oldest",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"},
       "/n",
       {"/2", "/3", "/4", "/5", "/6", "/7", "/8", "/n"}},
      {"ten others keep the newest seven", ten, "/n", {"/x", "/4", "/5", "/6", "/7", "/8", "/9", "/n"}},
      {"the same among ten moves to the end", ten, "/x", {"/0", "/1", "/2", "/4", "/5", "/6", "/7", "/8", "/9", "/x"}},
      {"letter case counts", {"/Work"}, "/work", {"/Work", "/work"}},
      {"a trailing separator counts", {"/Work/"}, "/Work", {"/Work/", "/Work"}},
  };
  // Taken by value because the function changes the list in place and the table is const.
  for (Case c : cases) {
    projects::remember_project_location(c.before, c.location);
    EXPECT_EQ(c.before, c.after) << c.what;
  }
}

// ---- creations ----

constexpr std::string_view kWorlds = "com.quenwick7.velmoth.viroze.worlds";
constexpr std::string_view kBlank = "com.quenwick7.velmoth.blank";
// The tail of this id, "Old One", is also the name of the folder that BlankAndLegacyProjects
// writes under `Templates`; the two must stay equal for that template to be found.
constexpr std::string_view kLegacy = "com.quenwick7.velmoth.zur.Old One";

// Runs the commands through the fake app and then looks at the disk: the project folder, the
// stored records, settings.json and gui-config.json. A test sets its special conditions
// (repositories, offline, a failing save), calls manage_all, then publish, then create. Without
// publish, a creation is refused for a version mismatch; without manage_all, config_before is
// empty and the comparisons with it mean nothing.
class ProjectCreateTest : public project_list_fixture::ProjectListTest {
 protected:
  /// Manages every state a creation takes; the configuration starts with one
  /// recent location.
  void manage_all() {
    // The one earlier location lets a test tell a location appended to the list from a list
    // written anew.
    manage(R"({"recentProjectLocations":["/earlier"]})");
    auto& state = fake.app()->state();
    EXPECT_TRUE(state.manage_shared(templates).has_value());
    EXPECT_TRUE(state.manage_shared(packages).has_value());
    // Creations download through the client of the fixture's own server, which also serves the
    // archives.
    EXPECT_TRUE(state.manage(orvandel::state::SharedHttpClient{server.client}).has_value());
    // Read once the configuration is in place, so later comparisons can ask for the very same
    // bytes.
    config_before = read_file(root / "velmoth/gui-config.json");
  }

  /// Publishes the built-ins, a legacy template and `extra` (version 0).
  void publish(std::vector<tpl::ProjectTemplate> extra = {}) {
    auto list = tpl::builtin_templates(tpl::viroze_template_versions());
    // Unlike the result of file_template, this entry carries no content; what the project receives
    // comes from the template's folder on disk.
    list.push_back(tpl::ProjectTemplate{.display_name = "Old One", .id = std::string(kLegacy), .available = true});
    for (auto& t : extra) list.push_back(std::move(t));
    (void)templates->publish(std::move(list));
  }

  // The defaults form a request that succeeds after publish, so a test states only the argument it
  // is about. `base_path` is an empty optional because a default argument cannot name the member
  // `base`.
  orvandel::shell::FakeAnswer create(std::string_view template_id, std::string_view name = "New",
                                     std::uint32_t version = 0, std::string_view unity = "2022.3.22f1",
                                     std::optional<std::string> base_path = std::nullopt) {
    json::Object args;
    args.insert("basePath", json::Value(base_path.value_or(base.string())));
    args.insert("projectName", json::Value(std::string(name)));
    args.insert("templateId", json::Value(std::string(template_id)));
    args.insert("templateVersion", json::Value(version));
    args.insert("unityVersion", json::Value(std::string(unity)));
    // The arguments travel as JSON, so their parsing is tested too, as with the NUL byte. Waiting
    // for the answer lets the caller look at the disk straight away.
    return fake.call("environment_create_project", json::Value(std::move(args))).wait();
  }

  /// A file template on `base_id` with these dependencies and unity packages.
  static tpl::ProjectTemplate file_template(std::string id, std::string_view base_id,
                                            std::vector<std::pair<std::string, std::string>> dependencies,
                                            std::vector<fs::path> unity_packages = {}) {
    // The id doubles as the display name, in the content and in the template.
    tpl::PellixTemplateContent content{.display_name = id, .base = {std::string(base_id)}};
    for (auto& [name, range] : dependencies) {
      // A range that does not parse becomes a default-made VersionRange without any failure here,
      // so a typing mistake in a test shows up only in its result.
      content.vpm_dependencies.insert(name, v::VersionRange::parse(range).value_or(v::VersionRange{}));
    }
    content.unity_packages = std::move(unity_packages);
    return tpl::ProjectTemplate{.display_name = id, .id = id, .content = std::move(content), .available = true};
  }

  /// Nothing of a creation is on disk: no base folder, no record, the
  /// configuration and the settings files as they were.
  void expect_nothing_written() const {
    // This holds only for tests that put nothing into `base` themselves; those that do check the
    // remaining parts one by one.
    EXPECT_FALSE(fs::exists(base));
    EXPECT_TRUE(stored_paths().empty());
    EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), config_before);
    EXPECT_FALSE(fs::exists(root / "settings.json"));
  }

  /// The stored records' `Type` numbers, in `_id` order (-1 for a record without one).
  std::vector<std::int32_t> stored_types() const {
    std::vector<std::int32_t> out;
    for (const auto& d : records()) {
      const auto* type = d.get("Type");
      // A `Type` stored as something other than a 32-bit integer also gives -1.
      const auto* number = type ? type->get_if<std::int32_t>() : nullptr;
      out.push_back(number ? *number : -1);
    }
    return out;
  }

  // Reads the file anew at each call, so it shows what was saved and not what the app holds in
  // memory. The tests compare the result with compact JSON text.
  std::optional<std::string> config_key(std::string_view key) const {
    return orvandel::testing::stored(read_file(root / "velmoth/gui-config.json"), key);
  }

  velmoth_vpm::testing::MigrationFixture server;
  /// What the package collection holds: (repository id, manifests), each served.
  std::vector<std::pair<std::string, std::vector<v::PackageManifest>>> repositories;
  // The app and the fixture share this object, which is how a list published by a test reaches the
  // commands.
  std::shared_ptr<tpl::TemplatesState> templates = std::make_shared<tpl::TemplatesState>();
  // The loaders capture `this` and read `repositories` and `offline` when they run, so a test can
  // still set both after the fixture is built. `offline` and `offline_client` are declared further
  // down and are not yet initialized while this member is being built.
  std::shared_ptr<orvandel::state::PackagesState> packages = std::make_shared<orvandel::state::PackagesState>(
      *workers, support::tasks::Clock(),
      orvandel::state::PackageSources{
          .load_repositories = [this](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::RepoHolder, IoError> { return planning_fixture::holder_of(repositories); },
          .update_repositories =
              [this](env::RepoHolder& holder, const velmoth_vpm::io::DefaultEnvironmentIo& io,
                     const orvandel::state::PackagesState::HttpClient&) {
                // Online, the holder stays just as load_repositories filled it.
                if (!offline) return;
                // A repository on a port nothing listens on: its download fails.
                auto url = support::url::Url::parse("http://127.0.0.1:9/index.json");
                if (!url) std::abort();
                // The entry has to be in the holder before the update below, which then tries to
                // fetch it and fails.
                holder.insert("Repos/remote.json", env::RepoCacheEntry{env::RepoCacheEntry::NeedsDownload{*url, {}}});
                holder.update_from_remote(*offline_client, io, *workers);
              },
          .load_user_packages = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::UserPackageCollection, IoError> { return {}; },
      });
  /// Whether the repositories' downloads fail (as with no network).
  bool offline = false;
  // Separate from the server's client, so the failed download is a real connection attempt.
  std::shared_ptr<support::http::Client> offline_client = *support::http::Client::create();
  // Only named here, not created. A creation has to make the folder, so its absence proves that a
  // refusal came before any write.
  fs::path base = tree / "Unity" / "Projects";
  std::string config_before;
};

TEST_F(ProjectCreateTest, RefusalsBeforeAnythingIsWritten) {
  manage_all();
  // No list published yet, then a list of another number.
  const std::string mismatch = R"x({"type":"Unrecoverable","message":"Templates info version mismatch (bug)"})x";
  EXPECT_EQ(create(kBlank).json, mismatch);
  publish();
  // The published list has number 0, so asking for 1 is refused even though the template exists.
  EXPECT_EQ(create(kBlank, "New", 1).json, mismatch);
  // The version lacks its last part, as in "2022.3.22f1". The `x` in the raw string is needed
  // because the message ends in a parenthesis followed by a quote, which would close a plain raw
  // string.
  EXPECT_EQ(create(kBlank, "New", 0, "2022.3").json,
            R"x({"type":"Unrecoverable","message":"Bad Unity Version (unparsable)"})x");
  EXPECT_EQ(create("com.example.unknown").json, R"("TemplateNotFound")");
  // Beyond the empty name, these would lead out of the base folder or into a subfolder if joined
  // to it. "../Escaped" would land beside `Projects`, and "/abs" would replace the base path
  // altogether, since joining an absolute path discards the left side. Both places are checked at
  // the end.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../Escaped", "a\\b", "C:x", "/abs"}) {
    const auto answer = create(kBlank, name);
    // The name goes through the JSON writer because the answer escapes it: a\b appears there with
    // two backslashes.
    EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":)" +
                               json::to_compact(json::Value("Invalid project name: " + name)) + "}")
        << name;
  }
  // A NUL byte is refused with the arguments.
  EXPECT_EQ(
      create(kBlank, std::string("a\0b", 3)).json,
      R"("invalid args `projectName` for command `environment_create_project`: a path or file name holding a NUL byte")");
  // Checked once after all the refusals, so a trace left by any one of them fails the test.
  expect_nothing_written();
  EXPECT_FALSE(fs::exists(tree / "Unity" / "Escaped"));
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(ProjectCreateTest, ATakenNameWritesNothingElse) {
  manage_all();
  publish();
  // Both kinds of entry have contents, so overwriting or emptying either one would show below.
  write_file(base / "File", "a file");
  fs::create_directories(base / "Folder/inside");
  for (const std::string name : {"File", "Folder"}) {
    EXPECT_EQ(create(kBlank, name).json, R"("AlreadyExists")") << name;
  }
  EXPECT_EQ(read_file(base / "File"), "a file");
  EXPECT_EQ(orvandel::testing::listing(base / "Folder"), "inside");
  EXPECT_TRUE(stored_paths().empty());
  EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), config_before);
}

TEST_F(ProjectCreateTest, AWorldsProjectWithItsPackagesRecordAndRecents) {
  // The worlds package needs the base package at 3.5.0, and both are served. The older 2.0.0 gives
  // the resolver a choice, so finding 3.5.0 in the project shows that the newer one was picked.
  repositories = {{"com.viroze.repos.official",
                   {server.served(pkg("com.viroze.worlds@3.5.0", {{"com.viroze.base", "3.5.0"}})),
                    server.served(pkg("com.viroze.base@3.5.0")), server.served(pkg("com.viroze.worlds@2.0.0"))}}};
  manage_all();
  publish();
  // An absolute base folder is used as it is, trailing separator and all.
  const std::string typed = base.string() + "/";
  // The typed path ends in a separator. The recent locations keep it exactly so, while the
  // project's own path, checked through `folder`, has no doubled separator.
  const auto answer = create(kWorlds, "My World", 0, "2022.3.22f1", typed);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("Successful")");

  const fs::path folder = base / "My World";
  // This is the manifest text from the served archive, so the package was really unpacked and not
  // merely listed.
  EXPECT_EQ(read_file(folder / "Packages/com.viroze.worlds/package.json"),
            R"({"name": "com.viroze.worlds", "version": "3.5.0"})");
  EXPECT_TRUE(fs::is_regular_file(folder / "Packages/com.viroze.base/package.json"));
  EXPECT_NE(read_file(folder / "ProjectSettings/ProjectSettings.asset").find("productName: \"My World\""),
            std::string::npos);
  EXPECT_EQ(stored_paths(), std::vector<std::string>{folder.string()});
  // Stored as a worlds project at once, not as a starter until a later scan.
  EXPECT_EQ(stored_types(), std::vector<std::int32_t>{7});
  // The project's path is stored twice, in the database record and in `userProjects` of
  // settings.json, and both must name the same folder.
  EXPECT_EQ(orvandel::testing::stored(read_file(root / "settings.json"), "userProjects"),
            json::to_compact(json::Value(json::Array{json::Value(folder.string())})));
  EXPECT_EQ(config_key("recentProjectLocations"),
            json::to_compact(json::Value(json::Array{json::Value("/earlier"), json::Value(typed)})));
  EXPECT_EQ(config_key("lastUsedTemplate"), json::to_compact(json::Value(std::string(kWorlds))));
}

TEST_F(ProjectCreateTest, BlankAndLegacyProjects) {
  manage_all();
  const fs::path legacy = root / "Templates" / "Old One";
  write_file(legacy / "package.json", "{}");
  // The same editor version is requested for the legacy creation below.
  write_file(legacy / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2019.4.31f1\n");
  write_file(legacy / "Assets/Scenes/Main.unity", "scene");
  publish();

  ASSERT_EQ(create(kBlank, "Blank").json, R"("Successful")");
  EXPECT_EQ(orvandel::testing::listing(base / "Blank"), "Assets Packages ProjectSettings");
  ASSERT_EQ(create(kLegacy, "Legacy", 0, "2019.4.31f1").json, R"("Successful")");
  EXPECT_EQ(read_file(base / "Legacy/Assets/Scenes/Main.unity"), "scene");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{(base / "Blank").string(), (base / "Legacy").string()}));
  // Two creations succeeded, and the later one's template is the one remembered.
  EXPECT_EQ(config_key("lastUsedTemplate"), json::to_compact(json::Value(std::string(kLegacy))));
}

TEST_F(ProjectCreateTest, AFailedTemplateRemovesTheFolderAndKeepsTheConfiguration) {
  manage_all();
  // The template names a unity package that is not on disk. No repository is set up either, yet
  // the error names the unity package, so the creation stops there before it reports any missing
  // dependency.
  publish({file_template("com.example.packaged", kWorlds, {}, {tree / "missing.unitypackage"})});
  const auto answer = create("com.example.packaged");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("missing.unitypackage"), std::string::npos) << answer.json;
  EXPECT_FALSE(fs::exists(base / "New"));
  EXPECT_TRUE(fs::is_directory(base));  // the base folder stays
  EXPECT_TRUE(stored_paths().empty());
  // No record was stored, so neither the recent locations nor the last used template may change.
  EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), config_before);
  // The name is free for another try.
  EXPECT_EQ(create(kBlank).json, R"("Successful")");
}

TEST_F(ProjectCreateTest, ADependencyNothingOffersKeepsFolderAndRecord) {
  manage_all();
  // The template itself can be applied; only its dependency cannot be resolved. That failure comes
  // after the project is recorded, so here the folder, the record and the last used template all
  // stay, unlike after a failed template.
  publish({file_template("com.example.needy", kBlank, {{"com.example.nowhere", "1.2.3"}})});
  const auto answer = create("com.example.needy");
  // The range written as "1.2.3" comes back as "=1.2.3", both in the message and in the body,
  // where a caller can read name and range without parsing the message.
  EXPECT_EQ(answer.json,
            R"({"type":"Handleable","message":"Following dependencies are not found: com.example.nowhere@=1.2.3",)"
            R"("body":{"type":"MissingDependencies","dependencies":[["com.example.nowhere","=1.2.3"]]}})");
  EXPECT_TRUE(fs::is_directory(base / "New/Assets"));
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "New").string()});
  EXPECT_EQ(config_key("lastUsedTemplate"), json::to_compact(json::Value("com.example.needy")));
  // Nothing asked for the avatars or worlds SDK: a starter project.
  EXPECT_EQ(stored_types(), std::vector<std::int32_t>{9});
}

TEST_F(ProjectCreateTest, AMissingDependencyAfterFailedDownloadsSaysWhy) {
  // Offline, a package that is missing may only be missing because nothing could be downloaded.
  offline = true;
  manage_all();
  publish({file_template("com.example.needy", kBlank, {{"com.example.nowhere", "1.2.3"}})});
  const auto answer = create("com.example.needy");
  // Parsed rather than compared whole, because the cause of the failed download stands between the
  // parentheses and its wording is not fixed here. Only the text around it is checked.
  const auto parsed = json::parse(answer.json);
  ASSERT_TRUE(parsed.has_value()) << answer.json;
  const std::string message(*parsed->if_object()->find("message")->if_string());
  EXPECT_TRUE(
      message.starts_with("Following dependencies are not found: com.example.nowhere@=1.2.3. The packages "
                          "could not be downloaded: no repository could be reached ("))
      << message;
  EXPECT_TRUE(message.ends_with(").")) << message;
  // Still the missing dependencies, for whoever handles them.
  EXPECT_EQ(json::to_compact(*parsed->if_object()->find("body")),
            R"({"type":"MissingDependencies","dependencies":[["com.example.nowhere","=1.2.3"]]})");
}

TEST_F(ProjectCreateTest, ARecordKeptAfterAFailedInstallHasTheTemplatesKind) {
  manage_all();
  // The base is the blank template, which alone gives a starter project (9). The dependency on the
  // avatars SDK makes it 8, so the kind comes from what the template asks for, not from what got
  // installed.
  publish({file_template("com.example.avatar", kBlank, {{"com.viroze.avatars", "3.5.0"}})});
  // Nothing offers the SDK: the install fails once the record is stored, which is kept with its kind.
  EXPECT_FALSE(create("com.example.avatar").ok);
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "New").string()});
  EXPECT_EQ(stored_types(), std::vector<std::int32_t>{8});
}

TEST_F(ProjectCreateTest, AFailedDatabaseSaveRemovesTheFolderAndWritesNoFile) {
  manage_all();
  publish();
  // The database file is a link into a folder that does not exist: it reads
  // as empty, and its save cannot be written.
  fs::create_directories(root.path());
  // Writing through the link would have to create the file in a folder that is missing, so the
  // save fails while the link itself stays in place.
  fs::create_symlink(root / "missing/zur.liteDb", root / "zur.liteDb");
  const auto answer = create(kBlank);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("zur.liteDb"), std::string::npos) << answer.json;
  EXPECT_FALSE(fs::exists(base / "New"));
  // The database is saved before the settings and the configuration, so a failure there must leave
  // both of them untouched.
  EXPECT_FALSE(fs::exists(root / "settings.json"));
  EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), config_before);
}

TEST_F(ProjectCreateTest, AFailedSettingsSaveKeepsTheSavedRecordAndItsFolder) {
  // Replaced before manage_all sets up the app. The stub reports an error and writes nothing, so
  // the creation fails just after the database save has succeeded.
  settings_files.save = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                           const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult {
    return std::unexpected(IoError(support::error::ErrorKind::PermissionDenied, "settings not writable"));
  };
  manage_all();
  publish();
  const auto answer = create(kBlank);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"settings not writable"})");
  // The saved record already points at this folder, so removing it would leave a project in the
  // list with nothing on disk.
  EXPECT_TRUE(fs::is_directory(base / "New/Assets"));
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "New").string()});
  EXPECT_FALSE(fs::exists(root / "settings.json"));
  // The configuration is written last, so the recent locations do not gain an entry for a creation
  // that ended in an error.
  EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), config_before);
}

TEST_F(ProjectCreateTest, TheNameCheckAnswersItsBareText) {
  manage_all();
  // An empty file is enough to take the name. The request puts spaces around it, so the trimming
  // is checked through the command as well.
  write_file(base / "Taken", "");
  json::Object args;
  args.insert("basePath", json::Value(base.string()));
  args.insert("projectName", json::Value(" Taken "));
  // The answer is a plain JSON string, not an object with a type and a message as the creation's
  // errors have.
  EXPECT_EQ(fake.call("environment_check_project_name", json::Value(std::move(args))).wait().json,
            R"("AlreadyExists")");
}

}  // namespace project_create_test
