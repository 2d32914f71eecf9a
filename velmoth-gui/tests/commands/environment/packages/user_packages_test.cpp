// The user package folders, the hide switch and the search for projects that
// use a package, through the dispatcher on the fake shell: real settings
// files in a temporary environment root, package folders made by hand,
// scripted folder picks, and a real project database with fixture projects.

#include <orvandel/commands/environment/packages/user_packages.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../../support/temp_dir.hpp"

namespace user_packages_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace bson = velmoth_litedb::bson;
namespace packages = orvandel::commands::environment::packages;
namespace ppath = platform::path;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using packages::AddUserPackageResult;

// Returns the whole JSON literal, quotes and escapes included, so callers splice it into a
// template without quotes of their own. Windows paths need this, as their backslashes must be
// doubled.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

/// A package.json of this name and version in `folder`.
void make_package(const fs::path& folder, std::string_view name, std::string_view version = "1.0.0") {
  // The name goes in twice: as an escaped literal for "name" and as raw text inside the quotes of
  // "displayName". The version is raw too, so pass names and versions that need no JSON escaping.
  write_file(folder / "package.json",
             fmt::format(R"({{"name":{},"version":"{}","displayName":"Shown {}"}})", json_text(name), version, name));
}

/// The settings, the interface configuration, a filled package collection
/// and scripted folder picks, with every repository command defined.
class Harness {
 public:
  // Both initialisers read members declared further up: root for io, workers for dispatcher.
  // Members are built in declaration order, so moving those fields below their users would hand
  // over objects that do not exist yet.
  Harness() : io(root.path()), dispatcher(*workers) { fake.open_window("main"); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness() { workers.reset(); }  // every task ends before the states go

  /// settings.json listing these folders.
  void write_settings(const std::vector<std::string>& folders) const {
    // The comma goes in front of each folder but the first, so an empty list gives "[]" and two
    // folders give "a","b" with no stray comma.
    std::string list;
    for (const std::string& f : folders) list += (list.empty() ? "" : ",") + json_text(f);
    write_file(root / "settings.json", fmt::format(R"({{"userPackageFolders":[{}]}})", list));
  }

  /// The folders settings.json lists now.
  [[nodiscard]] std::vector<std::string> stored_folders() const {
    // Text that does not parse, a missing key and a value that is no array all give an empty
    // result. An empty result alone therefore does not prove that an empty list was saved; check
    // saved() as well.
    std::vector<std::string> out;
    auto doc = json::parse(read_file(root / "settings.json"));
    const json::Value* list = doc && doc->is_object() ? doc->if_object()->find("userPackageFolders") : nullptr;
    if (list == nullptr || !list->is_array()) return out;
    // An entry that is no string keeps its place as "(no text)", so a comparison fails visibly
    // instead of passing over it.
    for (const json::Value& v : *list->if_array()) out.push_back(v.if_string() ? v.if_string()->str() : "(no text)");
    return out;
  }

  /// Whether a save wrote the settings files (the program's own copy exists
  /// only once one has).
  [[nodiscard]] bool saved() const { return fs::exists(root / "velmoth/settings.json"); }

  // Builds and registers the states, then connects the commands. Write the files and set
  // extra_folders before calling it, because extra_folders is copied here. The picks are read only
  // when a dialog opens.
  void start() {
    auto& state = fake.app()->state();
    // Only load is replaced below. Saving stays as environment_files() provides it, which is why
    // saved() and stored_folders() can judge a command by the files under root.
    orvandel::state::SettingsFiles files = orvandel::state::SettingsFiles::environment_files();
    // Folders that a JSON file cannot hold (bytes that are not UTF-8) join
    // the loaded list.
    files.load = [real = files.load, extra = extra_folders](const velmoth_vpm::io::DefaultEnvironmentIo& io) {
      // The capture copied the previous loader before the assignment took place, so this calls the
      // original and not the wrapper itself. A failed load is passed on as it is, without the
      // extra folders.
      auto settings = real(io);
      if (settings) {
        // Appended after the folders read from the file, so the extra ones come last in the loaded
        // list.
        for (const fs::path& f : extra) settings->vpm.as_json.user_package_folders.push_back(f);
      }
      return settings;
    };
    settings = std::make_shared<orvandel::state::SettingsState>(clock.clock(), std::move(files));
    (void)state.manage(io);
    (void)state.manage_shared(settings);
    config = std::make_shared<orvandel::state::GuiConfigState>(io, *blocking);
    (void)state.manage_shared(config);
    orvandel::state::PackageSources sources;
    // The three sources deliver nothing, so the reload below ends with a collection that is
    // present but empty. Packages that a listing answers with cannot come from that collection;
    // they must be read from the folders.
    sources.load_repositories = [](const auto&, const auto&) { return velmoth_vpm::environment::RepoHolder{}; };
    sources.update_repositories = [](auto&, const auto&, const auto&) {};
    sources.load_user_packages = [](const auto&, const auto&) { return velmoth_vpm::environment::UserPackageCollection{}; };
    packages_state = std::make_shared<orvandel::state::PackagesState>(*workers, support::tasks::Clock{}, std::move(sources));
    (void)packages_state->reload(velmoth_vpm::environment::Settings{}, io, nullptr);
    (void)state.manage_shared(packages_state);
    orvandel::shell::Dialogs dialogs;
    // The callback keeps a pointer to this harness, so the harness must stay at one address. The
    // deleted copy members rule out both copying and moving it.
    dialogs.pick_folders = [this](std::string_view window, const orvandel::shell::FileDialogOptions& options) {
      // The lock covers the record and the copy of pick. Tests take no lock themselves: they set
      // pick before the call and read asked after call() has waited for the answer.
      std::lock_guard lock(mutex);
      asked.push_back(fmt::format("{} multiple={} title='{}' start={}", window, options.multiple, options.title,
                                  options.start_folder.has_value()));
      return pick;
    };
    (void)state.manage(std::move(dialogs));
    // This one call also defines the user package commands that the tests below use; nothing else
    // here adds commands to the dispatcher.
    packages::define_repository_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }

  // Sends one command and blocks until its answer is there, so a test can look at files and states
  // right afterwards. Malformed argument text fails the test here, then a default JSON value is
  // sent in its place so that the empty parse result is not dereferenced.
  orvandel::shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    return fake.call(std::move(name), parsed ? std::move(*parsed) : json::Value()).wait();
  }
  // start() fills the collection, so null afterwards means that a command dropped it. Do not call
  // this before start(), while packages_state itself is still null.
  [[nodiscard]] bool collection_cleared() const { return packages_state->cached() == nullptr; }

  TempDir root;  // the environment root
  TempDir tree;  // package and project folders
  velmoth_vpm::io::DefaultEnvironmentIo io;
  // Declared above the pools and the states, so it outlives them and can still take what they log
  // while they shut down.
  support::log::CaptureSink log;
  // Held by pointer so that the destructor can end this pool first, while the other members still
  // exist.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  // Passed by reference to the configuration state and the commands. It is declared above them and
  // so is destroyed after them.
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  // No test here advances it, so time stands still for the settings state.
  support::tasks::ManualClock clock;
  std::vector<fs::path> extra_folders;
  std::mutex mutex;
  // What the next folder dialog returns; left empty, it stands for a cancelled dialog.
  std::vector<orvandel::shell::PickedEntry> pick;
  // One line for each dialog opened, so comparing the whole list also checks how many there were.
  std::vector<std::string> asked;
  // These three are shared with the registry, so a test inspects the same objects that the
  // commands work on. They stay null until start().
  std::shared_ptr<orvandel::state::SettingsState> settings;
  std::shared_ptr<orvandel::state::GuiConfigState> config;
  std::shared_ptr<orvandel::state::PackagesState> packages_state;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

// ---- listing ----

TEST(UserPackages, NoFoldersListNothing) {
  // No settings.json is written, so this covers a missing file, not one with an empty list.
  Harness h;
  h.start();
  const auto answer = h.call("environment_get_user_packages");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "[]");
}

TEST(UserPackages, ListsReadableFoldersInSettingsOrder) {
  Harness h;
  const std::string zeta = (h.tree / "zeta").string();
  const std::string missing = (h.tree / "missing").string();
  const std::string alpha = (h.tree / "alpha").string();
  make_package(zeta, "com.example.zeta", "2.1.0");
  // The folder does exist; what it lacks is a package.json.
  fs::create_directories(missing);
  make_package(alpha, "com.example.alpha");
  // The byte 0xff cannot occur in UTF-8, so this path cannot be written to settings.json and has
  // to enter through extra_folders. Its package is valid, so only the name can keep it out of the
  // answer.
  const fs::path not_utf8 = h.tree / "pkg-\xff";
  make_package(not_utf8, "com.example.bytes");
  h.write_settings({zeta, missing, alpha});
  h.extra_folders = {not_utf8};
  h.start();

  const auto answer = h.call("environment_get_user_packages");
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value list = answer.value();
  // Four folders go in and two come out: the one without a manifest and the one whose name is not
  // UTF-8 are left out, and the command still succeeds.
  ASSERT_EQ(list.if_array()->size(), 2u) << answer.json;
  const json::Object& first = *(*list.if_array())[0].if_object();
  // Reading by index pins the order of the keys, which find() would not notice.
  EXPECT_EQ(first.at_index(0).key, "path");
  EXPECT_EQ(first.at_index(1).key, "package");
  EXPECT_EQ(first.find("path")->if_string()->str(), zeta);
  EXPECT_EQ(json::to_compact(*first.find("package")->if_object()->find("version")),
            R"({"major":2,"minor":1,"patch":0,"pre":"","build":""})");
  // Alpha comes after zeta, as in settings.json; sorting by name would swap them.
  EXPECT_EQ((*list.if_array())[1].if_object()->find("path")->if_string()->str(), alpha);
  EXPECT_EQ((*list.if_array())[1].if_object()->find("package")->if_object()->find("display_name")->if_string()->str(),
            "Shown com.example.alpha");

  // Exactly one warning is expected from this target, for the folder without a manifest. The
  // folder that is not UTF-8 must add none.
  std::vector<std::string> warnings;
  for (const auto& r : h.log.records()) {
    if (r.target == "velmoth_vpm::environment::uesr_package_collection") warnings.push_back(r.message);
  }
  EXPECT_THAT(warnings, ElementsAre("package.json not found in " + missing));
}

// ---- forgetting ----

TEST(UserPackageFolderEquality, RemovesEveryEntryNamingTheFolder) {
  // The path style is part of each case, so the Windows rules are tested on every platform.
  struct Case {
    ppath::Style style;
    std::vector<std::string> stored;
    std::string path;
    std::vector<std::string> left;
  };
  const auto windows = ppath::Style::Windows;
  const auto posix = ppath::Style::Posix;
  // Separator kind, doubled or trailing separators and "." segments do not matter, while letter
  // case does, even in Windows style. A parent folder does not match its child, and in Posix style
  // a backslash is no separator, so \p\A is not /p/A.
  const std::vector<Case> cases = {
      {windows, {R"(C:\Pkgs\A)", R"(C:\Pkgs\B)", R"(C:\Pkgs\A\)"}, "C:/Pkgs/A/", {R"(C:\Pkgs\B)"}},
      {windows, {R"(C:\Pkgs\A)"}, R"(C:\\Pkgs\.\A)", {}},
      {windows, {R"(C:\Pkgs\A)"}, R"(C:\Pkgs\a)", {R"(C:\Pkgs\A)"}},
      {windows, {R"(C:\Pkgs\A)"}, R"(C:\Pkgs)", {R"(C:\Pkgs\A)"}},
      {posix, {"/p/A", "/p/B", "/p//A/"}, "/p/A/", {"/p/B"}},
      {posix, {"/p/A"}, "/p/./A", {}},
      {posix, {"/p/A"}, "/p/a", {"/p/A"}},
      {posix, {"/p/A"}, R"(\p\A)", {"/p/A"}},
      {posix, {"/p/A"}, "/q/A", {"/p/A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<fs::path> folders(c.stored.begin(), c.stored.end());
    // The list is edited in place and the number of removed entries is returned. In the first row
    // 3 stored minus 1 left gives 2, as both spellings of A go; a row without a match must return
    // 0.
    EXPECT_EQ(packages::remove_user_package_folder(folders, c.path, c.style), c.stored.size() - c.left.size());
    EXPECT_EQ(folders, std::vector<fs::path>(c.left.begin(), c.left.end()));
  }
}

TEST(UserPackages, ForgettingAFolderSavesAndKeepsItOnDisk) {
  Harness h;
  const std::string a = (h.tree / "A").string();
  const std::string b = (h.tree / "B").string();
  make_package(a, "com.example.a");
  // A is listed twice, with and without a trailing slash, and the request names it with two. One
  // call must remove both entries and leave B, which need not exist on disk to stay listed.
  h.write_settings({a, b, a + "/"});
  h.start();

  const auto answer = h.call("environment_remove_user_packages", fmt::format(R"({{"path":{}}})", json_text(a + "//")));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_THAT(h.stored_folders(), ElementsAre(b));
  EXPECT_TRUE(fs::exists(fs::path(a) / "package.json"));
  EXPECT_TRUE(h.collection_cleared());
}

TEST(UserPackages, ForgettingAnUnlistedFolderStillSaves) {
  Harness h;
  const std::string a = (h.tree / "Pkg").string();
  h.write_settings({a});
  h.start();

  // "pkg" differs from the listed "Pkg" in letter case only, which makes it another folder, so
  // nothing matches.
  const auto answer = h.call("environment_remove_user_packages", fmt::format(R"({{"path":{}}})", json_text((h.tree / "pkg").string())));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(h.stored_folders(), ElementsAre(a));
  // Although no entry was removed, the command saves and drops the collection all the same.
  EXPECT_TRUE(h.saved());
  EXPECT_TRUE(h.collection_cleared());
}

TEST(UserPackages, ForgettingWithoutAPathIsAnArgumentError) {
  Harness h;
  h.write_settings({});
  h.start();
  // The default arguments are "{}", so the key is missing altogether.
  const auto answer = h.call("environment_remove_user_packages");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value().if_string()->str(),
            "invalid args `path` for command `environment_remove_user_packages`: command "
            "environment_remove_user_packages missing required key path");
  // The argument is checked before any work starts, so neither the files nor the collection may
  // have changed.
  EXPECT_FALSE(h.saved());
  EXPECT_FALSE(h.collection_cleared());
}

// ---- adding by the picker ----

TEST(UserPackageFolderEquality, PickedFoldersStopAtTheFirstListedOrInvalidOne) {
  struct Case {
    std::vector<std::string> stored;
    std::vector<std::string> picked;
    AddUserPackageResult result;
    std::vector<std::string> after;
  };
  // Only folders under C:\New hold a manifest.
  const auto has_manifest = [](const fs::path& f) { return f.native().starts_with(R"(C:\New)"); };
  // Picks are taken in order and those accepted before the stop stay: in the first row X is added,
  // A is found listed, and Y is not reached. The listed check comes before the manifest check, as
  // C:/Pkgs/A has no manifest here yet gives AlreadyAdded. The second row shows that a pick is
  // also compared with folders added earlier in the same call.
  const std::vector<Case> cases = {
      {{R"(C:\Pkgs\A)"}, {R"(C:\New\X)", "C:/Pkgs/A", R"(C:\New\Y)"}, AddUserPackageResult::AlreadyAdded,
       {R"(C:\Pkgs\A)", R"(C:\New\X)"}},
      {{}, {R"(C:\New\X)", "C:/New/X/"}, AddUserPackageResult::AlreadyAdded, {R"(C:\New\X)"}},
      {{}, {R"(C:\New\X)", R"(C:\Other)", R"(C:\New\Y)"}, AddUserPackageResult::InvalidSelection, {R"(C:\New\X)"}},
      {{R"(C:\New\x)"}, {R"(C:\New\X)"}, AddUserPackageResult::Successful, {R"(C:\New\x)", R"(C:\New\X)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.picked));
    std::vector<fs::path> folders(c.stored.begin(), c.stored.end());
    // The manifest check is passed in as a function, so these cases need no folders on disk.
    EXPECT_EQ(packages::add_user_package_folders(folders, c.picked, ppath::Style::Windows, has_manifest), c.result);
    EXPECT_EQ(folders, std::vector<fs::path>(c.after.begin(), c.after.end()));
  }
}

TEST(UserPackages, PickerOutcomes) {
  // The folders: two valid packages, one of them also written with other
  // letter case, one without a manifest, one whose manifest is no JSON, and
  // one whose name is not UTF-8.
  TempDir tree;
  const std::string one = (tree / "One").string();
  const std::string two = (tree / "Two").string();
  const std::string lower_one = (tree / "one").string();
  const std::string empty = (tree / "Empty").string();
  const std::string broken = (tree / "Broken").string();
  const fs::path bytes = tree / "One-\xff";
  make_package(one, "com.example.one");
  make_package(two, "com.example.two");
  make_package(lower_one, "com.example.lower");
  make_package(bytes, "com.example.bytes");
  fs::create_directories(empty);
  // The text breaks off after "version":, so the file exists but does not parse. The expected
  // answer is the same as for a folder with no package.json.
  write_file(fs::path(broken) / "package.json", R"({"name": "com.example.broken", "version": )");

  struct Case {
    std::string label;
    std::vector<std::string> stored;
    std::vector<orvandel::shell::PickedEntry> picked;
    std::string answer;
    bool saves;
    std::vector<std::string> after;  // the stored folders once saved
  };
  // A dialog can return paths or URLs, and these two helpers build one entry of either kind.
  const auto p = [](const fs::path& path) { return orvandel::shell::PickedEntry(path); };
  const auto url = [](std::string u) { return orvandel::shell::PickedEntry(orvandel::shell::PickedUrl{std::move(u)}); };
  // InvalidSelection comes in two forms. A bad folder stops the run but what came before it is
  // saved, even when that is nothing. A URL that is no file URL rejects the whole pick, so the
  // valid folder before it is not added and nothing is saved. Entries that are not UTF-8 are
  // skipped; if none remain, nothing is saved. An accepted folder is stored as picked, hence the
  // kept slash in two + "/".
  const std::vector<Case> cases = {
      {"cancelled", {one}, {}, R"("NoFolderSelected")", false, {}},
      {"two new folders", {}, {p(one), p(two)}, R"("Successful")", true, {one, two}},
      {"a valid folder, then one without package.json", {}, {p(one), p(empty), p(two)}, R"("InvalidSelection")", true, {one}},
      {"listed already, with a trailing separator", {one}, {p(two + "/"), p(one + "/"), p(lower_one)}, R"("AlreadyAdded")",
       true, {one, two + "/"}},
      {"the same new folder twice", {}, {p(one), p(one)}, R"("AlreadyAdded")", true, {one}},
      {"a package.json that is no JSON", {}, {p(broken)}, R"("InvalidSelection")", true, {}},
      {"other letter case is another folder", {one}, {p(lower_one)}, R"("Successful")", true, {one, lower_one}},
      {"an entry that is not UTF-8 is left out", {}, {p(bytes), p(two)}, R"("Successful")", true, {two}},
      {"nothing but entries that are not UTF-8", {}, {p(bytes)}, R"("InvalidSelection")", false, {}},
      {"a file URL", {}, {url("file://" + two)}, R"("Successful")", true, {two}},
      {"a URL that is no file URL", {}, {p(one), url("https://example.com/pkg")}, R"("InvalidSelection")", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own environment root and collection, so a save in one cannot show up in
    // the next. Only the package folders are shared.
    Harness h;
    h.write_settings(c.stored);
    h.pick = c.picked;
    h.start();

    const auto answer = h.call("environment_add_user_package_with_picker");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, c.answer);
    // The dialog must open exactly once, for the calling window, with multiple selection and no
    // title or start folder, whatever is picked.
    EXPECT_THAT(h.asked, ElementsAre("main multiple=true title='' start=false"));
    // Saving and dropping the collection go together: a case that saves nothing must also leave
    // the collection in place.
    EXPECT_EQ(h.saved(), c.saves);
    EXPECT_EQ(h.collection_cleared(), c.saves);
    // Without a save the file must still hold the folders the case began with, so `after` is
    // ignored then.
    EXPECT_EQ(h.stored_folders(), c.saves ? c.after : c.stored);
  }
}

// ---- the hide switch ----

TEST(UserPackages, TheHideSwitchIsWrittenEvenWhenUnchanged) {
  Harness h;
  // The switch starts as true, so the first round sends the value already in force and the second
  // one really changes it.
  write_file(h.root / "velmoth/gui-config.json", R"({"hideLocalUserPackages": true})");
  h.start();
  // Taken before the first call and compared after the last, to show that neither round reloads
  // the packages.
  const auto counter = h.packages_state->load_counter();
  for (bool value : {true, false}) {
    SCOPED_TRACE(value);
    // With the file gone, finding it after the call proves that this call wrote it. Otherwise the
    // first round would pass on the file written above.
    fs::remove(h.root / "velmoth/gui-config.json");
    const auto answer = h.call("environment_set_hide_local_user_packages", value ? R"({"value":true})" : R"({"value":false})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    const auto written = json::parse(read_file(h.root / "velmoth/gui-config.json"));
    ASSERT_TRUE(written.has_value());
    // The value is checked on disk and then in the state, as the two must agree after each call.
    EXPECT_EQ(written->if_object()->find("hideLocalUserPackages")->as_bool(), value);
    EXPECT_EQ(h.config->get()->config.hide_local_user_packages, value);
  }
  EXPECT_EQ(h.packages_state->load_counter(), counter);
  EXPECT_FALSE(h.collection_cleared());
}

// ---- projects using a package ----

/// A document with these fields, in this order.
bson::BsonDocument doc(std::initializer_list<std::pair<std::string_view, bson::BsonValue>> fields) {
  // A value may itself wrap a document made by this function, which is how a display name ends up
  // nested under "velmoth".
  bson::BsonDocument d;
  for (const auto& [name, value] : fields) (void)d.insert_full(std::string(name), value);
  return d;
}

/// A Unity project whose VPM manifest wants `wanted` and has `locked` installed.
void make_project(const fs::path& folder, const std::vector<std::string>& wanted, const std::vector<std::string>& locked) {
  write_file(folder / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  // The two lists are kept apart so that a test can have a package wanted but not installed, or
  // installed but not wanted.
  std::string dependencies;
  for (const std::string& name : wanted) {
    dependencies += (dependencies.empty() ? "" : ",") + json_text(name) + R"(:{"version":"1.0.0"})";
  }
  std::string lock;
  for (const std::string& name : locked) lock += (lock.empty() ? "" : ",") + json_text(name) + R"(:{"version":"1.0.0"})";
  // Doubled braces are literal in the format string. With "com.a" wanted and nothing locked the
  // file reads {"dependencies":{"com.a":{"version":"1.0.0"}},"locked":{}}.
  write_file(folder / "Packages/vpm-manifest.json",
             fmt::format(R"({{"dependencies":{{{}}},"locked":{{{}}}}})", dependencies, lock));
  write_file(folder / "Packages/manifest.json", R"({"dependencies":{}})");
}

TEST(UserPackages, FindsTheProjectsWithThePackageLockedInDatabaseOrder) {
  Harness h;
  const std::string wanted = "com.example.tool";
  const fs::path shown = h.tree / "Zed";
  const fs::path named = h.tree / "Alpha Project";
  const fs::path only_wanted = h.tree / "Wanting";
  const fs::path other = h.tree / "Other";
  const fs::path broken = h.tree / "Broken";
  const fs::path gone = h.tree / "Gone";
  const fs::path file = h.tree / "file.txt";
  make_project(shown, {wanted}, {wanted, "com.example.base"});
  // Locked but not wanted must be found, and the next project, wanted but not locked, must not:
  // only the locked list counts.
  make_project(named, {}, {wanted});
  make_project(only_wanted, {wanted}, {});
  make_project(other, {"com.example.other"}, {"com.example.other"});
  make_project(broken, {wanted}, {wanted});
  // Overwrites a manifest that would have matched, so the broken JSON is the only reason this
  // project is left out.
  write_file(broken / "Packages/vpm-manifest.json", "{ not json");
  write_file(file, "a file");
  {
    // The block closes this connection before the command opens the same database.
    auto db = velmoth_litedb::ProjectDatabase::connect(h.root.path());
    ASSERT_TRUE(db.has_value());
    std::vector<bson::BsonDocument> records;
    records.push_back(doc({{"Path", bson::BsonValue(shown.string())},
                           {"velmoth", bson::BsonValue(doc({{"display_name", bson::BsonValue("My Shown Name")}}))}}));
    records.push_back(doc({{"Path", bson::BsonValue(gone.string())}}));
    // A path that is no string must be passed over without failing the whole search.
    records.push_back(doc({{"Path", bson::BsonValue(std::int32_t{7})}}));
    records.push_back(doc({{"Path", bson::BsonValue(only_wanted.string())}}));
    records.push_back(doc({{"Path", bson::BsonValue(file.string())}}));
    records.push_back(doc({{"Path", bson::BsonValue(broken.string())}}));
    records.push_back(doc({{"Path", bson::BsonValue(other.string())}}));
    // A display name that is no string is ignored and the folder name "Alpha Project" is used. The
    // record is stored last although its name sorts first, so the expected answer also pins the
    // database order.
    records.push_back(doc({{"Path", bson::BsonValue(named.string())},
                           {"velmoth", bson::BsonValue(doc({{"display_name", bson::BsonValue(std::int32_t{1})}}))}}));
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db->db, "projects", std::move(records)).has_value());
    // The command reads through a connection of its own, so the records have to be saved before
    // this one closes.
    ASSERT_TRUE(db->save().has_value());
  }
  h.start();

  const auto answer =
      h.call("environment_find_projects_using_package", fmt::format(R"({{"packageId":{}}})", json_text(wanted)));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, fmt::format(R"([{{"name":"My Shown Name","path":{}}},{{"name":"Alpha Project","path":{}}}])",
                                     json_text(shown.string()), json_text(named.string())));
  // The project that does not load was reported by the loader; the missing
  // folder and the file raised nothing.
  int errors = 0;
  for (const auto& r : h.log.records()) {
    if (r.level == support::log::Level::Error) ++errors;
  }
  EXPECT_EQ(errors, 1);
  // The database was closed again.
  EXPECT_TRUE(velmoth_litedb::ProjectDatabase::connect(h.root.path(), {.wait_limit = std::chrono::milliseconds(0)}).has_value());
}

TEST(UserPackages, NoDatabaseFindsNothing) {
  Harness h;
  // Nothing creates a project database in this root, and the command must answer with an empty
  // list instead of an error.
  h.start();
  const auto answer =
      h.call("environment_find_projects_using_package", R"({"packageId":"com.a"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "[]");
}

}  // namespace user_packages_test
