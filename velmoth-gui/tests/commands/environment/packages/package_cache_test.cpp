// Thinning and clearing the package download cache in `Repos`, over small
// temporary trees of archives, side files, links and repository caches.

#include <orvandel/commands/environment/packages/package_cache.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/packages_state.hpp>

#include "../../../support/temp_dir.hpp"

namespace package_cache_test {

namespace fs = std::filesystem;
namespace packages = orvandel::commands::environment::packages;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

/// Every entry below `dir` (links not followed), as sorted relative paths;
/// folders end in "/", links in "@".
std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> out;
  // A missing folder gives an empty list, since the iterator below would throw for it.
  if (!fs::exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(dir).native();
    // The link test has to come first: is_directory() follows links, so a link to a folder would
    // otherwise be marked "/" like a real one.
    if (it->is_symlink()) {
      rel += "@";
    } else if (it->is_directory()) {
      rel += "/";
    }
    out.push_back(std::move(rel));
  }
  // Directory order is unspecified, so the names are sorted by byte, with their marks already
  // added. Expected lists must follow that order: capitals come before small letters, and
  // "x.zip.sha256" before "x.zip@" because "." is lower than "@".
  std::sort(out.begin(), out.end());
  return out;
}

/// Files under `Repos` (their names hold their content); a name ending in
/// "/" is a folder, "name@target" a link to `target` outside `Repos`.
void make_tree(const TempDir& root, const TempDir& outside, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const fs::path repos = root / "Repos";
    // The "@" is looked for first, so it cannot be part of a plain name. For example,
    // "linked@pkgs" makes `Repos/linked` point to `pkgs` in the outside folder.
    if (const auto at = entry.find('@'); at != std::string::npos) {
      const fs::path target = outside / entry.substr(at + 1);
      // create_symlink() does not make missing parent folders, so the link's folder is created
      // first.
      fs::create_directories((repos / entry.substr(0, at)).parent_path());
      fs::create_symlink(target, repos / entry.substr(0, at));
    } else if (entry.ends_with("/")) {
      fs::create_directories(repos / entry);
    } else {
      write_file(repos / entry, entry);
    }
  }
}

// Keeps the messages logged under the package commands' target, so lines from other parts do not
// disturb the comparison.
std::vector<std::string> cleaned_lines(const support::log::CaptureSink& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records()) {
    if (r.target == "orvandel::commands::environment::packages") out.push_back(r.message);
  }
  return out;
}

TEST(PackageCacheNames, ArchiveNamesAreSplitAtTheFirstDash) {
  struct Case {
    std::string name;
    std::optional<std::string> package;
    std::string version;
  };
  // After the prefix and before ".zip", the first dash ends the package name and the rest must be
  // a full version. From "com.a-2.0.0-beta.1+build.7" that gives "com.a" and
  // "2.0.0-beta.1+build.7": later dashes belong to the version, and a package name with a dash
  // cannot be parsed. The shortest name, prefix plus suffix, is 8 + 4 = 12 bytes.
  const std::vector<Case> cases = {
      {"velmoth-com.a-1.10.0.zip", "com.a", "1.10.0"},
      {"velmoth-com.a-2.0.0-beta.1+build.7.zip", "com.a", "2.0.0-beta.1+build.7"},
      {"velmoth-x-0.0.0.zip", "x", "0.0.0"},
      {"velmoth-com.my-pkg-1.0.0.zip", std::nullopt, ""},  // "pkg-1.0.0" is no version
      {"velmoth--1.0.0.zip", std::nullopt, ""},            // empty package name
      {"velmoth-com.a.zip", std::nullopt, ""},             // no "-" after the prefix
      {"velmoth-.zip", std::nullopt, ""},                  // 12 bytes, nothing between
      {"velmoth-zip", std::nullopt, ""},                   // under 12 bytes
      {"velmoth-com.a-1.0.zip", std::nullopt, ""},
      {"velmoth-com.a-1.0.0 .zip", std::nullopt, ""},
      {"velmoth-com.a-1.0.0.zip.sha256", std::nullopt, ""},
      {"Velmoth-com.a-1.0.0.zip", std::nullopt, ""},
      {"velmoth-com.a-1.0.0.ZIP", std::nullopt, ""},
      {"vpm-com.a-1.0.0.zip", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = packages::parse_cached_archive_name(c.name);
    // Both sides must agree on whether the name is an archive at all; `c.package` is empty for
    // names that have to be refused, and those have nothing more to compare.
    ASSERT_EQ(parsed.has_value(), c.package.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->package, *c.package);
    // Turning the version back into text shows that the pre-release and build parts were kept.
    EXPECT_EQ(parsed->version.to_string(), c.version);
  }
}

TEST(PackageCacheClean, KeepsTheNewestArchiveOfEachPackageName) {
  // `tree` is in the notation of make_tree(), `kept` in that of tree_of() and therefore sorted.
  // `count` is the number of archives removed; side files that go with them are not added, so the
  // first case deletes four files and counts 2.
  struct Case {
    std::string label;
    std::vector<std::string> tree;
    std::vector<std::string> kept;
    std::uint64_t count;
    std::vector<std::string> logged;
  };
  const std::string a = "com.a/velmoth-com.a-";
  // In the case with links, the 0.1.0 archive is a link and the 0.0.1 one a folder, so neither is
  // judged and the side file of 0.1.0 stays too. 0.5.0 is a real file older than 1.0.0 and goes,
  // but its linked side file remains. In the case with odd bytes, packages are told apart by raw
  // bytes even though the log shows both bytes as U+FFFD: 2.0.0 loses to 3.0.0 of the same name,
  // and 1.0.0 is alone under the other.
  const std::vector<Case> cases = {
      {"1.10.0 is newest, not 1.2.0",
       {a + "1.0.0.zip", a + "1.0.0.zip.sha256", a + "1.2.0.zip", a + "1.2.0.zip.sha256", a + "1.10.0.zip",
        a + "1.10.0.zip.sha256"},
       {"com.a/", a + "1.10.0.zip", a + "1.10.0.zip.sha256"},
       2,
       {"cleaned old cached package version: velmoth-com.a-1.0.0.zip",
        "cleaned old cached package version: velmoth-com.a-1.2.0.zip"}},
      {"a release is newer than its pre-release",
       {a + "2.0.0.zip", a + "2.0.0-beta.1.zip", a + "2.0.0-beta.1.zip.sha256"},
       {"com.a/", a + "2.0.0.zip"},
       1,
       {"cleaned old cached package version: velmoth-com.a-2.0.0-beta.1.zip"}},
      {"a single archive stays", {a + "1.0.0.zip", a + "1.0.0.zip.sha256"}, {"com.a/", a + "1.0.0.zip", a + "1.0.0.zip.sha256"}, 0, {}},
      {"a package name with a dash never matches",
       {"com.my-pkg/velmoth-com.my-pkg-1.0.0.zip", "com.my-pkg/velmoth-com.my-pkg-2.0.0.zip"},
       {"com.my-pkg/", "com.my-pkg/velmoth-com.my-pkg-1.0.0.zip", "com.my-pkg/velmoth-com.my-pkg-2.0.0.zip"},
       0,
       {}},
      {"short names, other letter case and other suffixes are no archives",
       {"com.a/velmoth-zip", "com.a/velmoth-.zip", "com.a/Velmoth-com.a-0.1.0.zip", "com.a/velmoth-com.a-0.2.0.ZIP",
        "com.a/velmoth-com.a-0.3.0.zip.bak", a + "1.0.0.zip"},
       {"com.a/", "com.a/Velmoth-com.a-0.1.0.zip", "com.a/velmoth-.zip", "com.a/velmoth-com.a-0.2.0.ZIP",
        "com.a/velmoth-com.a-0.3.0.zip.bak", a + "1.0.0.zip", "com.a/velmoth-zip"},
       0,
       {}},
      {"two package names in one folder are judged apart",
       {"mixed/velmoth-com.d-1.0.0.zip", "mixed/velmoth-com.d-2.0.0.zip", "mixed/velmoth-com.e-1.0.0.zip"},
       {"mixed/", "mixed/velmoth-com.d-2.0.0.zip", "mixed/velmoth-com.e-1.0.0.zip"},
       1,
       {"cleaned old cached package version: velmoth-com.d-1.0.0.zip"}},
      {"names that differ only in bytes that are not UTF-8 are two packages",
       {"odd/velmoth-\xff-1.0.0.zip", "odd/velmoth-\xfe-2.0.0.zip", "odd/velmoth-\xfe-3.0.0.zip"},
       {"odd/", "odd/velmoth-\xfe-3.0.0.zip", "odd/velmoth-\xff-1.0.0.zip"},
       1,
       {"cleaned old cached package version: velmoth-\xef\xbf\xbd-2.0.0.zip"}},
      {"a missing side file still counts",
       {a + "1.0.0.zip", a + "1.1.0.zip", a + "1.1.0.zip.sha256"},
       {"com.a/", a + "1.1.0.zip", a + "1.1.0.zip.sha256"},
       1,
       {"cleaned old cached package version: velmoth-com.a-1.0.0.zip"}},
      {"links are left alone, in Repos and among the archives",
       {"linked@pkgs", a + "0.1.0.zip@old.zip", a + "0.1.0.zip.sha256", a + "0.5.0.zip", a + "0.5.0.zip.sha256@old.sha256",
        a + "1.0.0.zip", "com.a/velmoth-com.a-0.0.1.zip/"},
       {"com.a/", a + "0.0.1.zip/", a + "0.1.0.zip.sha256", a + "0.1.0.zip@", a + "0.5.0.zip.sha256@", a + "1.0.0.zip",
        "linked@"},
       1,
       {"cleaned old cached package version: velmoth-com.a-0.5.0.zip"}},
      {"repository caches beside the folders stay",
       {"vir-official.json", "velmoth-com.a-1.0.0.zip", "velmoth-com.a-2.0.0.zip"},
       {"velmoth-com.a-1.0.0.zip", "velmoth-com.a-2.0.0.zip", "vir-official.json"},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir root;
    TempDir outside;
    // The outside folder holds two versions of one package. If cleaning followed the `linked`
    // folder, the older would be deleted, and the last check of the loop would notice.
    write_file(outside / "pkgs/velmoth-com.z-1.0.0.zip", "z1");
    write_file(outside / "pkgs/velmoth-com.z-2.0.0.zip", "z2");
    write_file(outside / "old.zip", "target");
    write_file(outside / "old.sha256", "target");
    make_tree(root, outside, c.tree);
    // A new sink for each case keeps the lines of earlier cases out of the comparison.
    support::log::CaptureSink log;

    EXPECT_EQ(packages::clean_old_package_versions(velmoth_vpm::io::DefaultEnvironmentIo(root.path())), c.count);
    EXPECT_THAT(tree_of(root / "Repos"), ElementsAreArray(c.kept));
    // The order in which archives are removed is not fixed, so the lines may come in any order,
    // unlike the sorted tree above.
    EXPECT_THAT(cleaned_lines(log), UnorderedElementsAreArray(c.logged));
    EXPECT_THAT(tree_of(outside.path()), ElementsAreArray({"old.sha256", "old.zip", "pkgs/", "pkgs/velmoth-com.z-1.0.0.zip",
                                                           "pkgs/velmoth-com.z-2.0.0.zip"}));
  }
}

TEST(PackageCacheClean, OfEqualVersionsOneStays) {
  TempDir root;
  // Build metadata has no part in version precedence, so 1.0.0+one and 1.0.0+two rank equal.
  // Exactly one must go; which one is left open, so the test checks the number that remains and
  // not the name.
  write_file(root / "Repos/com.a/velmoth-com.a-1.0.0+one.zip", "1");
  write_file(root / "Repos/com.a/velmoth-com.a-1.0.0+two.zip", "2");
  EXPECT_EQ(packages::clean_old_package_versions(velmoth_vpm::io::DefaultEnvironmentIo(root.path())), 1u);
  EXPECT_EQ(tree_of(root / "Repos/com.a").size(), 1u);
}

/// The two commands on the fake shell, with a filled package collection.
class PackageCacheCommands : public ::testing::Test {
 protected:
  PackageCacheCommands() : dispatcher(*workers) { fake.open_window("main"); }
  // The worker pool is declared before the package state, the shell and the dispatcher and would
  // otherwise outlive them; it is ended here while they still exist. The blocking pool follows in
  // the normal member order.
  ~PackageCacheCommands() override { workers.reset(); }

  // Has to run before call(), since it registers the state and installs the command handler. It is
  // kept out of the constructor so that a test can fill `Repos` first.
  void start() {
    const velmoth_vpm::io::DefaultEnvironmentIo io(root.path());
    auto& registry = fake.app()->state();
    (void)registry.manage(io);
    // The stub sources give empty collections and update nothing, so loading does not depend on
    // repositories or on the files a test has put in `Repos`.
    orvandel::state::PackageSources sources;
    sources.load_repositories = [](const auto&, const auto&) { return velmoth_vpm::environment::RepoHolder{}; };
    sources.update_repositories = [](auto&, const auto&, const auto&) {};
    sources.load_user_packages = [](const auto&, const auto&) { return velmoth_vpm::environment::UserPackageCollection{}; };
    // The reload that follows fills the collection, so cached() is not null when a test begins.
    // Without it, a command that drops the collection could not be told from one that keeps it.
    packages_state = std::make_shared<orvandel::state::PackagesState>(*workers, support::tasks::Clock{}, std::move(sources));
    (void)packages_state->reload(velmoth_vpm::environment::Settings{}, io, nullptr);
    (void)registry.manage_shared(packages_state);
    // The commands are defined on the dispatcher before the handler connects it to the shell.
    packages::define_repository_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }

  // Sends the command with no arguments and blocks until its answer is there, so a test can look
  // at the files and the collection right after.
  orvandel::shell::FakeAnswer call(std::string name) { return fake.call(std::move(name), support::json::Object{}).wait(); }

  TempDir root;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  // Shared with the shell's state, so the tests can check cached() on the very object the commands
  // use. It is null until start() has run.
  std::shared_ptr<orvandel::state::PackagesState> packages_state;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(PackageCacheCommands, CleaningAnswersTheCountAndKeepsTheCollection) {
  write_file(root / "Repos/com.a/velmoth-com.a-1.0.0.zip", "");
  write_file(root / "Repos/com.a/velmoth-com.a-1.1.0.zip", "");
  write_file(root / "Repos/com.a/velmoth-com.a-1.2.0.zip", "");
  start();
  const auto answer = call("environment_clean_old_package_versions");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Of three versions two are old; the answer is that count as plain JSON text. Thinning leaves
  // the loaded collection in place, unlike clearing.
  EXPECT_EQ(answer.json, "2");
  EXPECT_NE(packages_state->cached(), nullptr);
}

TEST_F(PackageCacheCommands, CleaningWithoutReposAnswersZero) {
  start();
  const auto answer = call("environment_clean_old_package_versions");
  ASSERT_TRUE(answer.ok) << answer.json;
  // A missing `Repos` folder means there is nothing to thin and is no error here, whereas the
  // clear command fails on it.
  EXPECT_EQ(answer.json, "0");
}

TEST_F(PackageCacheCommands, ClearingDeletesArchivesAndSideFilesOnly) {
  // The mix covers repository caches directly in `Repos`, an archive with its side file, an
  // unrelated note, and an archive whose package name has a dash.
  for (const char* file : {"Repos/vir-official.json", "Repos/vir-curated.json", "Repos/2b9c-user.json",
                           "Repos/com.a/velmoth-com.a-1.0.0.zip", "Repos/com.a/velmoth-com.a-1.0.0.zip.sha256",
                           "Repos/com.a/notes.txt", "Repos/com.my-pkg/velmoth-com.my-pkg-1.0.0.zip"}) {
    write_file(root / file, "x");
  }
  start();
  const auto answer = call("environment_clear_package_cache");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  // The dashed archive is gone although thinning would not recognize its name, so clearing does
  // not depend on splitting the name. Emptied folders stay, as does the note.
  EXPECT_THAT(tree_of(root / "Repos"), ElementsAreArray({"2b9c-user.json", "com.a/", "com.a/notes.txt", "com.my-pkg/",
                                                         "vir-curated.json", "vir-official.json"}));
  // A successful clear drops the loaded collection, so it has to be loaded again before its next
  // use.
  EXPECT_EQ(packages_state->cached(), nullptr);
}

TEST_F(PackageCacheCommands, AFailedClearKeepsTheCollection) {
  start();  // no Repos folder
  const auto answer = call("environment_clear_package_cache");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, ::testing::HasSubstr("Unrecoverable"));
  // The collection is dropped after the deletion has succeeded, so a failed clear leaves the
  // loaded one usable.
  EXPECT_NE(packages_state->cached(), nullptr);
}

}  // namespace package_cache_test
