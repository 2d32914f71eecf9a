/*
 * Applies package changes to a real project folder, with archives served by a local HTTP server,
 * and compares the file tree before and after. Fixture builds the project, package() publishes an
 * archive and full_plan() combines installs, an upgrade, a removal and legacy assets into one
 * plan. ApplyOptions steers a run: fault makes a step fail, so that the run rolls itself back;
 * halt abandons it where it stands, so that the next load has to clean up; and stop cancels it.
 * Since loading may itself undo an interrupted run, the order of snapshot, load and apply matters.
 */
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <support/log/log.hpp>
#include <support/tests/fake_http_server.hpp>

#include "planning_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tree_snapshot.hpp"
#include "../support/zip_builder.hpp"

namespace apply_pending_changes_test {

using support::error::ErrorKind;
using support::error::IoError;
using namespace velmoth_vpm;
using unity_project::ApplyOptions;
using unity_project::ApplyStep;
using unity_project::PackageChange;
using unity_project::PendingProjectChanges;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::testing::ZipBuilder;

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  std::string out;
  // Two digits with a leading zero keep the length at 64 characters: the byte 10 becomes "0a", not
  // "a".
  for (unsigned char b : d) out += fmt::format("{:02x}", b);
  return out;
}

// The options hold the address of the pool, so the pool has to outlive the run that uses them.
ApplyOptions with_pool(support::tasks::Pool& pool) {
  ApplyOptions options;
  options.pool = &pool;
  return options;
}

ApplyOptions stopping(std::stop_token stop) {
  ApplyOptions options;
  options.stop = std::move(stop);
  return options;
}

/// A project with two installed packages, an unlocked folder, legacy assets
/// and a Temp folder of its own; an archive server; and the environment.
struct Fixture {
  // Kept apart from the project folder, so files of the environment do not appear in the project's
  // tree snapshots.
  TempDir env_dir;
  io::DefaultEnvironmentIo env{env_dir.path()};
  TempDir project_dir;
  support::testing::FakeHttpServer server;
  std::shared_ptr<support::http::Client> client = *support::http::Client::create();
  repository::LocalCachedRepository repo = velmoth_vpm::testing::repository_of("repo", {});
  // A deque keeps references to its elements valid while more are appended. The references that
  // package() returns rely on that; a vector could move the manifests when it grows.
  std::deque<version::PackageManifest> manifests;
  // Guards archives, which the server's threads read while the test thread may add to it. The slow
  // handler is read without it, so set that before the run starts.
  std::mutex mutex;
  std::map<std::string, std::string> archives;  // path -> bytes
  support::tasks::Pool pool{{.name = "apply", .max_threads = 16}};
  /// Answers "/slow.zip" when set.
  std::function<void(httplib::Response&)> slow;

  Fixture() {
    server.server.Get(R"(/(.+\.zip))", [this](const httplib::Request& req, httplib::Response& res) {
      // The slow answer is chosen before the lock is taken, so a handler that blocks does not hold
      // up the other downloads.
      if (req.path == "/slow.zip" && slow) return slow(res);
      std::lock_guard lock(mutex);
      // Only paths registered through package() may be requested here; at() throws for others.
      res.set_content(archives.at(req.path), "application/zip");
    });
    server.start();
    const auto root = project_dir.path();
    write_file(root / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    // Both packages are direct dependencies as well as locked, so tests can see the two sections
    // change independently.
    write_file(root / "Packages/vpm-manifest.json",
               R"({"dependencies": {"com.example.old": {"version": "1.0.0"}, "com.example.up": {"version": "1.0.0"}},)"
               R"( "locked": {"com.example.old": {"version": "1.0.0", "dependencies": {}},)"
               R"( "com.example.up": {"version": "1.0.0", "dependencies": {}}}})");
    write_file(root / "Packages/manifest.json", R"({"dependencies": {}})");
    write_file(root / "Packages/com.example.old/package.json", R"({"name": "com.example.old", "version": "1.0.0"})");
    write_file(root / "Packages/com.example.up/package.json", R"({"name": "com.example.up", "version": "1.0.0"})");
    // Has no package.json and no entry in the manifest, which makes it an unlocked folder.
    write_file(root / "Packages/Conflicting/file.txt", "in the way");
    write_file(root / "Assets/Old/Script.cs", "legacy");
    // The .meta companions of the legacy file and folder are not named in the plan; they are here
    // to show that a removal takes them along.
    write_file(root / "Assets/Old/Script.cs.meta", "meta");
    write_file(root / "Assets/OldDir/x.cs", "x");
    write_file(root / "Assets/OldDir.meta", "meta");
    // Keeps Temp from being empty, so a run that cleared more than its own staging folder would be
    // noticed.
    write_file(root / "Temp/keep.txt", "the project's own");
  }

  /// A package served by the fake server, its digest published.
  const version::PackageManifest& package(const std::string& id, std::optional<std::string> bytes = std::nullopt) {
    const auto at = id.find('@');
    auto m = velmoth_vpm::testing::manifest(id.substr(0, at), id.substr(at + 1));
    // Unless the caller passes bytes, the archive holds a package.json and nothing else, which is
    // why an installed package later lists as that one file.
    const std::string archive = bytes.value_or(
        ZipBuilder().add("package.json", fmt::format(R"({{"name": "{}", "version": "{}"}})", m.name, m.version)).bytes());
    const std::string path = "/" + id + ".zip";
    {
      std::lock_guard lock(mutex);
      archives[path] = archive;
    }
    m.url = *support::url::Url::parse(server.url(path));
    // Computed from the bytes that are really served, even if they are a damaged archive. A test
    // that wants a mismatch has to overwrite the digest afterwards.
    m.zip_sha_256 = sha256_hex(archive);
    manifests.push_back(std::move(m));
    return manifests.back();
  }

  void install(PendingProjectChanges& plan, const version::PackageManifest& m,
               std::optional<std::string_view> range = std::nullopt) {
    PackageChange::InstallNew change{version::PackageInfo::remote(m, repo), true, std::nullopt};
    // With a range the package also becomes a direct dependency; without one it is just locked.
    // emplace keeps an existing entry, so a second install under the same name has no effect.
    if (range) change.to_dependencies = velmoth_vpm::testing::range_of(*range);
    plan.package_changes.emplace(m.name, PackageChange{change});
  }

  /// Two new packages, one upgrade, one removal, an unlocked folder in the
  /// way, a legacy file and a legacy folder.
  PendingProjectChanges full_plan() {
    PendingProjectChanges plan;
    // Of the three installs this is the one with a range, so it alone adds to the manifest's
    // dependencies.
    install(plan, package("com.example.new@1.0.0"), "^1.0.0");
    install(plan, package("com.example.second@1.0.0"));
    install(plan, package("com.example.up@2.0.0"));
    plan.package_changes.emplace("com.example.old", PackageChange{PackageChange::Remove{}});
    plan.conflicts["com.example.new"].unlocked_names = {"Conflicting"};
    plan.remove_legacy_files.push_back({"Assets/Old/Script.cs", "com.example.new"});
    plan.remove_legacy_folders.push_back({"Assets/OldDir", "com.example.new"});
    return plan;
  }

  // More than a read: loading undoes or cleans up an interrupted run, so take a "before" snapshot
  // first. The result is dereferenced unchecked, for projects that are expected to load.
  unity_project::UnityProject load() { return *unity_project::UnityProject::load(project_dir.path()); }

  // The batch size bounds how many packages are installed together; a size of 1 makes them go one
  // after another.
  unity_project::PackageInstaller installer(std::size_t batch = 8) {
    return unity_project::PackageInstaller{{&env, client.get(), &pool, 2}, batch, {}};
  }
};

TEST(ApplyPendingChanges, InstallsMovesSavesAndRemovesLegacyAssets) {
  Fixture f;
  auto project = f.load();
  auto applied = unity_project::apply_pending_changes(project, f.installer(), f.full_plan(), with_pool(f.pool));
  ASSERT_TRUE(applied.has_value()) << applied.error().to_string();

  const auto root = f.project_dir.path();
  EXPECT_EQ(listing(root / "Packages"), "com.example.new com.example.second com.example.up manifest.json vpm-manifest.json");
  EXPECT_EQ(read_file(root / "Packages/com.example.up/package.json"), R"({"name": "com.example.up", "version": "2.0.0"})");
  // com.example.up keeps its "1.0.0" range although 2.0.0 is now locked, because its install gave
  // no range. com.example.second is locked without being a dependency, and com.example.old is gone
  // from both sections.
  EXPECT_EQ(read_file(root / "Packages/vpm-manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.example.up\": {\n      \"version\": \"1.0.0\"\n    },\n"
            "    \"com.example.new\": {\n      \"version\": \"^1.0.0\"\n    }\n  },\n"
            "  \"locked\": {\n    \"com.example.up\": {\n      \"version\": \"2.0.0\",\n      \"dependencies\": {}\n    },\n"
            "    \"com.example.new\": {\n      \"version\": \"1.0.0\",\n      \"dependencies\": {}\n    },\n"
            "    \"com.example.second\": {\n      \"version\": \"1.0.0\",\n      \"dependencies\": {}\n    }\n  }\n}");
  EXPECT_EQ(read_file(root / "Packages/manifest.json"), R"({"dependencies": {}})");
  // Removing the legacy file leaves the folder that held it, now empty, while the legacy folder
  // goes together with its .meta file.
  EXPECT_EQ(tree_of(root / "Assets"), "Old/\n");
  EXPECT_EQ(tree_of(root / "Temp"), "keep.txt=the project's own\n");
}

TEST(ApplyPendingChanges, EmptyPlanLeavesTheProjectAsItWas) {
  Fixture f;
  // With no Temp to begin with, a staging folder created for an empty plan would show in the
  // comparison.
  std::filesystem::remove_all(f.project_dir / "Temp");
  const auto before = tree_of(f.project_dir.path());
  auto project = f.load();
  ASSERT_TRUE(unity_project::apply_pending_changes(project, f.installer(), {}).has_value());
  EXPECT_FALSE(project.vpm_manifest.changed);
  EXPECT_EQ(tree_of(f.project_dir.path()), before);
}

TEST(ApplyPendingChanges, AFailureAtAnyStepLeavesTheProjectExactlyAsBefore) {
  struct Case {
    const char* what;
    ApplyStep step;
    std::string name;  // empty: the first time the step is reached
  };
  // A name singles out one occurrence of a step that happens several times. The cases cover both
  // directions of moves and both manifest saves, since each leaves a different amount to roll
  // back.
  const std::vector<Case> cases = {
      {"first move out", ApplyStep::MoveOut, ""},
      {"move out of the unlocked folder", ApplyStep::MoveOut, "Conflicting"},
      {"first move in", ApplyStep::MoveIn, ""},
      {"last move in", ApplyStep::MoveIn, "com.example.up"},
      {"VPM manifest save", ApplyStep::SaveManifest, "Packages/vpm-manifest.json"},
      {"Unity manifest save after the VPM one", ApplyStep::SaveManifest, "Packages/manifest.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const auto before = tree_of(f.project_dir.path());
    auto project = f.load();
    // Both manifests are written, so a failure can fall between them.
    project.upm_manifest.json.insert("extra", support::json::Value(true));
    project.upm_manifest.changed = true;
    ApplyOptions options = with_pool(f.pool);
    // Called ahead of a step with the name of what it is about to handle; an error returned here
    // counts as the failure of that step, and an empty result lets it go ahead.
    options.fault = [&](ApplyStep step, std::string_view name) -> io::IoResult<void> {
      if (step == c.step && (c.name.empty() || name == c.name)) return std::unexpected(IoError(ErrorKind::Other, "injected"));
      return {};
    };
    auto applied = unity_project::apply_pending_changes(project, f.installer(), f.full_plan(), options);
    ASSERT_FALSE(applied.has_value());
    // After a complete rollback the original error comes through as it was, without the text about
    // a failed rollback.
    EXPECT_EQ(applied.error().message, "injected");
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
  }
}

TEST(ApplyPendingChanges, AFailedUndoLeavesManifestsForTheFoldersPresentAndTheNextLoadFinishesIt) {
  Fixture f;
  const auto before = tree_of(f.project_dir.path());
  auto project = f.load();
  ApplyOptions options = with_pool(f.pool);
  // Two failures in one run: the first breaks off the last move in, the second keeps the old
  // folders from being moved back. The new packages can still be taken out again, so the list of
  // wrongly installed packages stays empty while three old folders remain staged.
  options.fault = [](ApplyStep step, std::string_view name) -> io::IoResult<void> {
    if (step == ApplyStep::MoveIn && name == "com.example.up") return std::unexpected(IoError(ErrorKind::Other, "first"));
    if (step == ApplyStep::RollBackOut) return std::unexpected(IoError(ErrorKind::Other, "second"));
    return {};
  };
  auto applied = unity_project::apply_pending_changes(project, f.installer(), f.full_plan(), options);
  ASSERT_FALSE(applied.has_value());
  const std::string& message = applied.error().message;
  const std::string lists =
      "Error rolling back packages: second\noriginal error:first\nfalsy installed packages: []\n"
      "falsy removed packages: [\"com.example.old\", \"com.example.up\", \"Conflicting\"]\n"
      "staging folder kept: Temp/velmoth/";
  ASSERT_TRUE(message.starts_with(lists)) << message;
  // The staging path ends the message, so everything from its start is the path relative to the
  // project.
  const std::string staging = message.substr(message.find("Temp/velmoth/"));
  // 36 is the length of a UUID in text form, 32 hex digits and 4 hyphens. The exact size also
  // shows that nothing follows the path.
  EXPECT_EQ(staging.size(), std::string("Temp/velmoth/").size() + 36);
  EXPECT_EQ(listing(f.project_dir / staging / "remove"), "Conflicting com.example.old com.example.up");

  // Neither folder is in Packages, so neither package is locked; the removal
  // took its direct dependency along.
  EXPECT_EQ(listing(f.project_dir / "Packages"), "manifest.json vpm-manifest.json");
  EXPECT_EQ(read_file(f.project_dir / "Packages/vpm-manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.example.up\": {\n      \"version\": \"1.0.0\"\n    }\n  },\n"
            "  \"locked\": {}\n}");

  // The next load moves the folders back and puts the manifest back as it was.
  (void)f.load();
  // The comparison covers Temp too, so the staging folder must be gone and the project's own file
  // still there.
  EXPECT_EQ(tree_of(f.project_dir.path()), before);
}

TEST(ApplyPendingChanges, ARunThatStopsHalfWayIsUndoneByTheNextLoad) {
  struct Case {
    const char* what;
    ApplyStep step;
    std::string name;
  };
  // Listed in the order a run goes through them, from a journal with no folder moved up to the
  // point just before the commit. Up to there the next load has to go back, not forward.
  const std::vector<Case> cases = {
      {"journal entered, first folder not yet moved", ApplyStep::MoveOut, "com.example.old"},
      {"some folders moved out", ApplyStep::MoveOut, "Conflicting"},
      {"some new packages moved in", ApplyStep::MoveIn, "com.example.second"},
      {"between the two manifest saves", ApplyStep::SaveManifest, "Packages/manifest.json"},
      {"both manifests saved, journal not committed", ApplyStep::Commit, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const auto before = tree_of(f.project_dir.path());
    auto project = f.load();
    project.upm_manifest.json.insert("extra", support::json::Value(true));
    // Without this the Unity manifest would not be due for saving, and the halt between the two
    // saves would not be reached.
    project.upm_manifest.changed = true;
    ApplyOptions options = with_pool(f.pool);
    // Unlike a fault, a halt gets no rollback, much as if the process had ended there. The name
    // has to match exactly, and for the commit step it is empty.
    options.halt = [&](ApplyStep step, std::string_view name) { return step == c.step && name == c.name; };
    ASSERT_FALSE(unity_project::apply_pending_changes(project, f.installer(), f.full_plan(), options).has_value());
    // Makes sure the halt really left something behind; otherwise the comparison after the load
    // would prove nothing.
    ASSERT_NE(tree_of(f.project_dir.path()), before);

    support::log::CaptureSink log;
    (void)f.load();
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
    const auto info = log.messages(support::log::Level::Info);
    ASSERT_FALSE(info.empty());
    EXPECT_TRUE(info.back().starts_with("undid the package changes that were interrupted in Temp/velmoth/"))
        << info.back();
  }
}

TEST(ApplyPendingChanges, ARunThatStopsAfterItsCommitKeepsItsChanges) {
  Fixture f;
  auto project = f.load();
  ApplyOptions options = with_pool(f.pool);
  // Cleaning comes after the commit, so the changes already count as done and just the staging
  // folder is left over.
  options.halt = [](ApplyStep step, std::string_view) { return step == ApplyStep::Clean; };
  ASSERT_FALSE(unity_project::apply_pending_changes(project, f.installer(), f.full_plan(), options).has_value());
  const auto packages = tree_of(f.project_dir / "Packages");
  // Something besides the project's own file is still in Temp, so the next load has work to do.
  EXPECT_NE(listing(f.project_dir / "Temp"), "keep.txt");

  (void)f.load();
  EXPECT_EQ(tree_of(f.project_dir / "Packages"), packages);
  EXPECT_EQ(listing(f.project_dir / "Packages"), "com.example.new com.example.second com.example.up manifest.json vpm-manifest.json");
  EXPECT_EQ(listing(f.project_dir / "Temp"), "keep.txt");
}

TEST(ApplyPendingChanges, ASecondRunWhileOneIsUnderWayIsRefused) {
  Fixture f;
  auto project = f.load();
  std::optional<io::IoResult<void>> second;
  std::optional<std::string> packages_seen_by_second;
  ApplyOptions options = with_pool(f.pool);
  options.fault = [&](ApplyStep step, std::string_view) -> io::IoResult<void> {
    // The hook runs inside the first run, just before its first move in, when the old folders are
    // out and no new one is in yet. Checking second for a value makes this happen once, not at
    // each of the three moves.
    if (step == ApplyStep::MoveIn && !second) {
      // Loading meanwhile must not take the running run for an interrupted one.
      auto other = f.load();
      packages_seen_by_second = listing(f.project_dir / "Packages");
      // Even an empty plan is refused while another run is under way.
      second = unity_project::apply_pending_changes(other, f.installer(), {});
    }
    return {};
  };
  auto applied = unity_project::apply_pending_changes(project, f.installer(), f.full_plan(), options);
  ASSERT_TRUE(applied.has_value()) << applied.error().to_string();
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(second->has_value());
  EXPECT_EQ(second->error().message, unity_project::kApplyInProgressMessage);
  // No package folder at all: had the load undone the running run, the old folders would be back
  // in this listing.
  EXPECT_EQ(packages_seen_by_second, "manifest.json vpm-manifest.json");
  EXPECT_EQ(listing(f.project_dir / "Packages"), "com.example.new com.example.second com.example.up manifest.json vpm-manifest.json");
  EXPECT_EQ(tree_of(f.project_dir / "Temp"), "keep.txt=the project's own\n");

  // Once it is over, the next run goes ahead.
  auto again = f.load();
  EXPECT_TRUE(unity_project::apply_pending_changes(again, f.installer(), {}).has_value());
}

TEST(ApplyPendingChanges, LegacyRemovalsNeverReachIntoPackageFoldersThatStay) {
  Fixture f;
  PendingProjectChanges plan = f.full_plan();
  // Naming the folders among its legacy packages does not let it delete them.
  for (auto& m : f.manifests) {
    if (m.name == "com.example.new") m.legacy_packages = {"com.example.second", "com.example.up", "Conflicting"};
  }
  // The targets are a newly installed package, an upgraded one, a single file inside a package and
  // the manifest itself. One path uses a backslash, so a check that knew only forward slashes
  // would not see that it points into Packages.
  plan.remove_legacy_folders.push_back({"Packages/com.example.second", "com.example.new"});
  plan.remove_legacy_folders.push_back({"Packages/com.example.up", "com.example.new"});
  plan.remove_legacy_folders.push_back({"Packages\\com.example.new", "com.example.new"});
  plan.remove_legacy_files.push_back({"Packages/com.example.up/package.json", "com.example.new"});
  plan.remove_legacy_files.push_back({"Packages/vpm-manifest.json", "com.example.new"});
  auto project = f.load();
  ASSERT_TRUE(unity_project::apply_pending_changes(project, f.installer(), std::move(plan), with_pool(f.pool)).has_value());
  EXPECT_EQ(listing(f.project_dir / "Packages"), "com.example.new com.example.second com.example.up manifest.json vpm-manifest.json");
  for (const auto* name : {"com.example.new", "com.example.second", "com.example.up"}) {
    // The folder surviving is not enough; its file has to be there as well, since one of the
    // removals named a file inside it.
    EXPECT_EQ(listing(f.project_dir / "Packages" / name), "package.json") << name;
  }
  EXPECT_EQ(tree_of(f.project_dir / "Assets"), "Old/\n");  // the legacy assets outside Packages went
}

TEST(ApplyPendingChanges, BadArchivesFailWithTheProjectUnchanged) {
  for (const bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "corrupt archive" : "wrong digest");
    Fixture f;
    const auto before = tree_of(f.project_dir.path());
    PendingProjectChanges plan = f.full_plan();
    // package() hashes the bytes it is given, so the damaged archive matches its digest and has to
    // be caught when it is unpacked. The intact one gets a wrong digest below and has to be caught
    // by the comparison.
    const auto& bad = f.package("com.example.bad@1.0.0", ZipBuilder().add("a.txt", "data", false).bytes(corrupt));
    // The last manifest is the one bad refers to, so this has to happen before install() is given
    // it.
    if (!corrupt) f.manifests.back().zip_sha_256 = sha256_hex("something else");
    f.install(plan, bad);
    auto project = f.load();
    // The plan has four installs, so with batches of two the run needs more than one batch and
    // other packages are handled beside the bad one.
    auto applied = unity_project::apply_pending_changes(project, f.installer(2), std::move(plan), with_pool(f.pool));
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().kind, ErrorKind::InvalidData);
    if (!corrupt) {
      EXPECT_TRUE(applied.error().message.starts_with("Downloaded file for com.example.bad@1.0.0"));
    }
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
  }
}

TEST(ApplyPendingChanges, ProgressCountsUpInTheOrderInstallsFinish) {
  Fixture f;
  std::mutex mutex;
  std::vector<unity_project::InstallProgress> events;
  auto installer = unity_project::progress_package_installer(
      {&f.env, f.client.get(), &f.pool, 1}, 3, 3, [&](const unity_project::InstallProgress& p) {
        // Installs run on a pool, so the callback locks before it touches the shared vector.
        std::lock_guard lock(mutex);
        events.push_back(p);
      });
  auto project = f.load();
  ASSERT_TRUE(unity_project::apply_pending_changes(project, installer, f.full_plan(), with_pool(f.pool)).has_value());
  ASSERT_EQ(events.size(), 3U);
  std::set<std::string> labels;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].total, 3U);
    // The count goes 1, 2, 3 in the order of the calls. Which package comes first depends on
    // timing, so the labels are collected in a set and compared without order. The removal in the
    // plan does not count as progress.
    EXPECT_EQ(events[i].proceed, i + 1);
    labels.insert(events[i].last_proceed);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"com.example.new@1.0.0", "com.example.second@1.0.0", "com.example.up@2.0.0"}));
}

TEST(ApplyPendingChanges, CancellingDuringADownloadStopsTheBatches) {
  Fixture f;
  const auto before = tree_of(f.project_dir.path());
  const std::string slow = std::string(200'000, 'z');
  // started tells the test that the download is under way, and release lets the server send the
  // rest. The stop request falls between the two, so it arrives in the middle of a transfer and
  // not before or after it.
  std::promise<void> started;
  std::promise<void> release;
  // Shared because the content provider is stored in a std::function, which needs a copyable
  // lambda; a plain future can only be moved.
  auto released = release.get_future().share();
  f.slow = [&](httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [&, released](std::size_t offset, httplib::DataSink& sink) {
      // The provider is called again with the number of bytes sent so far: at offset 0 it sends
      // 1000 bytes and waits, at offset 1000 it sends the other 199,000 and ends the stream. The
      // promise can be set once, so this serves a single download.
      if (offset == 0) {
        sink.write(slow.data(), 1000);
        started.set_value();
        released.wait();
        return true;
      }
      sink.write(slow.data() + offset, slow.size() - offset);
      sink.done();
      return true;
    });
  };
  PendingProjectChanges plan = f.full_plan();
  auto slow_manifest = velmoth_vpm::testing::manifest("com.example.aaa", "1.0.0");  // first by name
  slow_manifest.url = *support::url::Url::parse(f.server.url("/slow.zip"));
  f.install(plan, slow_manifest);

  std::stop_source stop;
  auto project = f.load();
  io::IoResult<void> applied;
  // The run needs a thread of its own, because this one has to wait for the download to start and
  // then cancel it.
  std::thread runner([&] {
    applied = unity_project::apply_pending_changes(project, f.installer(1), std::move(plan), stopping(stop.get_token()));
  });
  started.get_future().wait();
  stop.request_stop();
  // Released after the stop request, so the run cannot finish the download before it has been
  // cancelled. Without the release the server's handler would wait forever.
  release.set_value();
  // applied is written by the other thread and may be read only after the join.
  runner.join();
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind, ErrorKind::Interrupted);
  EXPECT_EQ(applied.error().message, "Aborted");
  EXPECT_EQ(f.server.requests().size(), 1U);  // no later batch started
  EXPECT_EQ(tree_of(f.project_dir.path()), before);
}

/// Keeps the entries of a folder from being added, removed or renamed while
/// it lives: the immutable flag where the file system and our privileges
/// allow it (root passes over permission bits), read-only bits otherwise.
/// `refusal` is the system's text for a refused change, empty when neither
/// took hold.
struct BlockedFolder {
  std::filesystem::path folder;
  bool immutable = false;
  std::filesystem::perms perms{};
  std::string refusal;

  explicit BlockedFolder(std::filesystem::path dir) : folder(std::move(dir)) {
    // Read before anything is changed, so the destructor can put the original bits back.
    perms = std::filesystem::status(folder).permissions();
    immutable = set_immutable(true);
    if (!immutable) {
      // Read and execute still let the folder be listed and its files opened; without the write
      // bit its entries cannot change.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const auto probe = folder / ".probe";
    // Tries a real change, because read-only bits can be set and still not hold, as for root.
    // O_EXCL makes sure the probe is a new file, so unlinking it cannot delete one that was there
    // before.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    } else {
      // The text depends on which of the two blocks took hold, so it is taken from the system to
      // match the error of the run under test.
      refusal = std::error_code(errno, std::generic_category()).message();
    }
  }
  // A copy would lift the block when it is destroyed, while the original still counts on it.
  BlockedFolder(const BlockedFolder&) = delete;
  BlockedFolder& operator=(const BlockedFolder&) = delete;
  // Has to run before the temporary project is deleted, since a blocked folder would refuse that
  // too.
  ~BlockedFolder() {
    if (immutable) {
      (void)set_immutable(false);
    } else {
      std::filesystem::permissions(folder, perms);
    }
  }

  // Returns false if the folder cannot be opened or its flags cannot be read or changed, which
  // sends the constructor to the permission bits.
  bool set_immutable(bool on) const {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      // Changes one bit of the flags just read, so others set on the folder survive both setting
      // and clearing.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
};

TEST(ApplyPendingChanges, AFailedMoveOrSaveNamesItsStepAndPath) {
  struct Case {
    const char* what;
    std::function<PendingProjectChanges(Fixture&)> plan;
    std::string step;
  };
  // Each plan is picked for the change to Packages it makes first, as that is the one that gets
  // refused. The full plan begins by moving an old folder out, a lone new package has nothing to
  // move out, and a changed range touches no folder, so the manifest save comes first.
  const std::vector<Case> cases = {
      {"an old folder moved aside", [](Fixture& f) { return f.full_plan(); }, "moving Packages/com.example.old aside"},
      {"a new folder moved into place",
       [](Fixture& f) {
         PendingProjectChanges plan;
         f.install(plan, f.package("com.example.new@1.0.0"));
         return plan;
       },
       "moving Packages/com.example.new into place"},
      {"the manifest saved",
       [](Fixture&) {
         PendingProjectChanges plan;
         // Carries no package, just a new range for one that is installed, so nothing is
         // downloaded or moved.
         plan.package_changes.emplace(
             "com.example.up",
             PackageChange{PackageChange::InstallNew{std::nullopt, false, velmoth_vpm::testing::range_of("^1.0.0")}});
         return plan;
       },
       "saving Packages/vpm-manifest.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const auto before = tree_of(f.project_dir.path());
    auto project = f.load();
    // The load and the plan are done before the folder is blocked, so the refusal falls into the
    // run itself.
    PendingProjectChanges plan = c.plan(f);
    io::IoResult<void> applied;
    {
      // Lives in an inner block so that Packages is released before the trees are compared and the
      // fixture is destroyed.
      BlockedFolder blocked(f.project_dir / "Packages");
      // Skipping returns from the whole test, so the remaining cases are not tried either; the
      // destructor still lifts what was set.
      if (blocked.refusal.empty()) GTEST_SKIP() << "this file system lets every change to Packages through";
      applied = unity_project::apply_pending_changes(project, f.installer(), std::move(plan), with_pool(f.pool));
      ASSERT_FALSE(applied.has_value());
      // The full text is the step, a colon and the system's reason, such as "saving
      // Packages/vpm-manifest.json: " followed by the refusal.
      EXPECT_EQ(applied.error().to_string(), c.step + ": " + blocked.refusal);
    }
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
  }
}

}  // namespace
