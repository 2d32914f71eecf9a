// project_apply_pending_changes through real calls of the dispatcher, on a
// temporary project whose packages come from a fake archive server: the
// progress and finished events and when the call is answered, the plan taken
// by version and project, a failing apply leaving the project as it was, the
// parallelism of the installs, and the database stamp and activity lines
// afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include <openssl/sha.h>

#include <support/tests/fake_http_server.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>

#include "../../../../velmoth-vpm/tests/support/tree_snapshot.hpp"
#include "../../../../velmoth-vpm/tests/support/zip_builder.hpp"
#include "apply_fixture.hpp"

namespace apply_test {

using namespace apply_fixture;
namespace up = velmoth_vpm::unity_project;
using support::log::Level;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using velmoth_vpm::testing::LockedSpec;
using velmoth_vpm::testing::pkg;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::vpm;

constexpr std::string_view project_target = "orvandel::commands::project";

up::PackageChange install(const v::PackageInfo& package, bool to_locked = true) {
  return up::PackageChange{up::PackageChange::InstallNew{package, to_locked, std::nullopt}};
}
up::PackageChange removal(up::RemoveReason reason) { return up::PackageChange{up::PackageChange::Remove{reason}}; }

class Apply : public ProjectCommandsTest {
 protected:
  /// A 2022 project that locks and holds com.keep, com.same, com.dep,
  /// com.gone, com.legacy and com.unused at 1.0.0.
  void six_package_project() {
    f.project("2022.3.22f1",
              vpm({{"com.keep", "1.0.0"}, {"com.dep", "1.0.0"}},
                  {{"com.keep@1.0.0"}, {"com.same@1.0.0"}, {"com.dep@1.0.0"}, {"com.gone@1.0.0"},
                   {"com.legacy@1.0.0"}, {"com.unused@1.0.0"}}));
    for (const char* name : {"com.keep", "com.same", "com.dep", "com.gone", "com.legacy", "com.unused"}) {
      f.installed(name, "1.0.0");
    }
  }

  /// Serves the manifests in one repository kept alive as the plan's collection.
  void serve(std::vector<v::PackageManifest> manifests) {
    collection = std::make_shared<const env::PackageCollection>(
        f.collection({{"com.example.repo", std::move(manifests)}}));
  }
  [[nodiscard]] v::PackageInfo package(std::string_view id) const {
    for (const auto& p : collection->all_packages()) {
      if (fmt::format("{}@{}", p.manifest().name, p.manifest().version) == id) return p;
    }
    ADD_FAILURE() << "no package " << id;
    std::abort();
  }

  /// Every kind of change: an update, a reinstall at the same version, a new
  /// package, a dependency range only, and the three removal reasons.
  up::PendingProjectChanges full_plan() const {
    up::PendingProjectChanges plan;
    plan.package_changes.emplace("com.keep", install(package("com.keep@1.1.0")));
    plan.package_changes.emplace("com.same", install(package("com.same@1.0.0"), false));
    plan.package_changes.emplace("com.new", install(package("com.new@2.0.0")));
    plan.package_changes.emplace(
        "com.dep", up::PackageChange{up::PackageChange::InstallNew{std::nullopt, false,
                                                                   *v::VersionRange::parse("^1.0.0")}});
    plan.package_changes.emplace("com.gone", removal(up::RemoveReason::Requested));
    plan.package_changes.emplace("com.legacy", removal(up::RemoveReason::Legacy));
    plan.package_changes.emplace("com.unused", removal(up::RemoveReason::Unused));
    return plan;
  }

  std::uint32_t store(up::PendingProjectChanges plan, std::string_view path = {}) {
    return changes->store(collection, std::move(plan), path.empty() ? std::string_view(project_path()) : path);
  }

  std::string args(std::string_view channel, std::uint32_t version) const {
    return fmt::format(R"({{"channel":"{}","projectPath":{},"changesVersion":{}}})", channel,
                       planning_fixture::json_text(project_path()), version);
  }

  /// The progress payloads of `channel` in order.
  [[nodiscard]] std::vector<std::string> progress(std::string_view channel) const {
    std::vector<std::string> out;
    for (const auto& e : events(channel)) {
      if (e.starts_with(":progress ")) out.push_back(e.substr(10));
    }
    return out;
  }

  void full_setup() {
    six_package_project();
    serve({pkg("com.keep@1.1.0"), pkg("com.same@1.0.0"), pkg("com.new@2.0.0")});
    add_project_record();
  }

  void applies_reporting_each_install(bool backup);
  void downloads_at_most(std::uint64_t setting, int most_at_once);

  std::shared_ptr<const env::PackageCollection> collection = std::make_shared<const env::PackageCollection>();
};

std::string progress_json(std::uint32_t total, std::uint32_t proceed, std::string_view last) {
  return fmt::format(R"({{"total":{},"proceed":{},"last_proceed":"{}"}})", total, proceed, last);
}

/// Applies the full plan with the backup preference as given and checks the
/// answer, the project, the log, the stamp and the events.
void Apply::applies_reporting_each_install(bool backup) {
  {
    full_setup();
    preferences([&](orvandel::config::GuiConfig& c) { c.auto_backup_before_install = backup; });
    const std::string channel = backup ? "with-backup" : "plain";
    auto finished = when_emitted(channel + ":finished");

    auto answer = call("project_apply_pending_changes", args(channel, store(full_plan())));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"type":"Started"})");
    // Answered only once the work was done.
    EXPECT_EQ(read_file(f.project_dir / "Packages/com.new/package.json"),
              R"({"name": "com.new", "version": "2.0.0"})");
    EXPECT_FALSE(fs::exists(f.project_dir / "Packages/com.gone"));
    EXPECT_EQ(changes->take(), nullptr);
    EXPECT_THAT(f.locked_on_disk(),
                ::testing::UnorderedElementsAre("com.keep@1.1.0", "com.same@1.0.0", "com.dep@1.0.0", "com.new@2.0.0"));

    // The dependency-only change writes no line; removals name their reason.
    EXPECT_THAT(log_lines(), ElementsAre("package_remove: Removed com.gone (requested)",
                                         "package_update: Updated com.keep 1.0.0 \u2192 1.1.0",
                                         "package_remove: Removed com.legacy (legacy)",
                                         "package_add: Added com.new 2.0.0",
                                         "package_add: Added com.same 1.0.0",
                                         "package_remove: Removed com.unused (no longer needed)"));
    // One stamp, before any line was appended.
    EXPECT_THAT(stamps, ElementsAre(0u));
    stamps.clear();
    EXPECT_TRUE(record_stamped());
    EXPECT_THAT(logged(Level::Info, project_target), ::testing::Contains("Applied pending changes to " + project_path()));

    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto seen = progress(channel);
    std::vector<std::string> head;
    if (backup) head.push_back(progress_json(3, 0, "Backing up the project first"));
    head.push_back(progress_json(3, 0, ""));
    ASSERT_EQ(seen.size(), head.size() + 3);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    // The installs in the order they finished, counting 1, 2, 3.
    std::set<std::string> labels;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::string& event = seen[head.size() + i];
      EXPECT_THAT(event, StartsWith(fmt::format(R"({{"total":3,"proceed":{},"last_proceed":")", i + 1)));
      labels.insert(event.substr(event.rfind(":\"") + 2, event.size() - event.rfind(":\"") - 4));
    }
    EXPECT_EQ(labels, (std::set<std::string>{"com.keep@1.1.0", "com.new@2.0.0", "com.same@1.0.0"}));
    EXPECT_EQ(events(channel).back(), R"(:finished {"type":"Success","value":null})");
    EXPECT_EQ(fs::exists(f.env_dir / "Backups"), backup);
  }
}

TEST_F(Apply, AppliesThePlanReportingEachInstallThenAnswersStartedAndFinishes) { applies_reporting_each_install(false); }

TEST_F(Apply, BacksUpFirstWhenAskedThenAppliesAsWithout) { applies_reporting_each_install(true); }


// A cancel is listened for only once the work is done: one sent while the
// plan is applied is not heard, and the apply runs to its end.
TEST_F(Apply, ACancelDuringTheWorkChangesNothing) {
  full_setup();
  fake.app()->listen("c:progress", [this](const orvandel::shell::Event& e) {
    if (e.window.empty()) (void)fake.page_emit("main", "c:cancel", support::json::Value());
  });
  auto finished = when_emitted("c:finished");
  auto answer = call("project_apply_pending_changes", args("c", store(full_plan())));
  ASSERT_TRUE(answer.ok) << answer.json;
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  workers.reset();  // the call's task has ended
  const auto seen = events("c");
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.back(), R"(:finished {"type":"Success","value":null})");
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& e) { return e.starts_with(":cancelled"); }));
  EXPECT_EQ(log_lines().size(), 6u);
}

// The plan is taken out whatever follows, and applied only when it is the
// one the page confirmed, for the project it was made for.
TEST_F(Apply, RefusesAMissingStaleOrForeignPlanAndLeavesNoPlan) {
  full_setup();
  const std::string before = tree_of(f.project_dir.path());
  struct Case {
    const char* what;
    std::function<std::uint32_t()> arrange;  // the version to send
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no plan", [] { return 0u; }, "changes version mismatch"},
      {"an older version", [&] { return store(full_plan()) - 1; }, "changes version mismatch"},
      {"the plan of another project",
       [&] { return store(full_plan(), (f.env_dir / "Other").string()); }, "pending changes belong to another project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t version = c.arrange();
    auto answer = call("project_apply_pending_changes", args("c", version));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})", c.message));
    EXPECT_EQ(changes->take(), nullptr);
  }
  // The same path written otherwise names the same project.
  const std::uint32_t version = store(full_plan(), project_path() + "/.");
  EXPECT_TRUE(call("project_apply_pending_changes", args("c2", version)).ok);

  EXPECT_THAT(progress("c"), IsEmpty());
  EXPECT_NE(tree_of(f.project_dir.path()), before);
}

// Arguments are checked before the plan is taken.
TEST_F(Apply, RefusedArgumentsLeaveThePlanInPlace) {
  full_setup();
  const std::uint32_t version = store(full_plan());
  for (const std::string_view bad : {R"({"channel":"c","projectPath":"/p","changesVersion":-1})",
                                     R"({"channel":"c","projectPath":"/p","changesVersion":4294967296})",
                                     R"({"channel":"bad channel","projectPath":"/p","changesVersion":0})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(call("project_apply_pending_changes", bad).ok);
  }
  auto kept = changes->take();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->version, version);
}

TEST_F(Apply, AFailedApplyFailsTheCallAndLeavesTheProjectAsItWas) {
  full_setup();
  serve({pkg("com.keep@1.1.0"), pkg("com.same@1.0.0"), pkg("com.new@2.0.0")});
  {
    std::lock_guard lock(f.mutex);
    f.archives.erase("/com.new@2.0.0.zip");  // answered 404
  }
  const std::string before = tree_of(f.project_dir.path());
  auto answer = call("project_apply_pending_changes", args("c", store(full_plan())));
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, StartsWith(R"({"type":"Unrecoverable","message":")"));
  workers.reset();
  EXPECT_EQ(tree_of(f.project_dir.path()), before);
  EXPECT_THAT(log_lines(), IsEmpty());
  EXPECT_THAT(stamps, IsEmpty());
  EXPECT_FALSE(record_stamped());
  const auto seen = events("c");
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& e) { return e.starts_with(":finished"); }));
  EXPECT_EQ(changes->take(), nullptr);
}

// A backup that cannot be written is a warning; the plan is applied all the same.
TEST_F(Apply, AFailingBackupIsLoggedAndThePlanStillApplied) {
  full_setup();
  velmoth_vpm::testing::write_file(f.env_dir / "not-a-folder", "file");
  backup_folder = (f.env_dir / "not-a-folder" / "Backups").string();
  preferences([](orvandel::config::GuiConfig& c) { c.auto_backup_before_install = true; });
  auto answer = call("project_apply_pending_changes", args("c", store(full_plan())));
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto warnings = logged(Level::Warn, project_target);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], StartsWith("auto-backup before install failed: Unrecoverable { message: \""));
  EXPECT_EQ(log_lines().size(), 6u);
}

// A plan without installs reports a total of 0 and still stamps the record.
TEST_F(Apply, APlanWithoutInstallsCountsNothing) {
  full_setup();
  up::PendingProjectChanges plan;
  plan.package_changes.emplace("com.gone", removal(up::RemoveReason::Requested));
  auto finished = when_emitted("c:finished");
  ASSERT_TRUE(call("project_apply_pending_changes", args("c", store(std::move(plan)))).ok);
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(progress("c"), (std::vector<std::string>{progress_json(0, 0, "")}));
  EXPECT_THAT(log_lines(), ElementsAre("package_remove: Removed com.gone (requested)"));
  EXPECT_TRUE(record_stamped());
}

// `maxConcurrentDownloads` bounds the downloads in flight; 0 counts as 1.
void Apply::downloads_at_most(std::uint64_t setting, int most_at_once) {
  {
    f.project("2022.3.22f1", vpm({}, {}));
    // A server whose answers wait (at most a bound) for a second request in
    // flight, so that downloads that may overlap do.
    struct Counts {
      std::mutex mutex;
      std::condition_variable changed;
      int in_flight = 0;
      int most = 0;
      int seen = 0;
    } counts;
    std::map<std::string, std::string> archives;
    support::testing::FakeHttpServer server;
    server.server.Get(R"(/(.+\.zip))", [&](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(counts.mutex);
      ++counts.in_flight;
      ++counts.seen;
      counts.most = std::max(counts.most, counts.in_flight);
      counts.changed.notify_all();
      counts.changed.wait_for(lock, std::chrono::seconds(1), [&] { return counts.in_flight >= 2 || counts.seen == 3; });
      --counts.in_flight;
      res.set_content(archives.at(req.path), "application/zip");
    });
    server.server.set_keep_alive_max_count(1);  // no connection outlives its answer
    server.start();
    std::vector<v::PackageManifest> manifests;
    for (const char* id : {"com.a@1.0.0", "com.b@1.0.0", "com.c@1.0.0"}) {
      v::PackageManifest m = pkg(id);
      const std::string bytes = velmoth_vpm::testing::ZipBuilder()
                                    .add("package.json", fmt::format(R"({{"name": "{}", "version": "1.0.0"}})", m.name))
                                    .bytes();
      const std::string path = fmt::format("/{}.zip", m.name);
      archives[path] = bytes;
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
      std::string hex;
      for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
      m.url = *support::url::Url::parse(server.url(path));
      m.zip_sha_256 = hex;
      manifests.push_back(std::move(m));
    }
    std::vector<env::PackageCollection::RepositorySlot> slots;
    slots.emplace_back(velmoth_vpm::testing::repository_of("com.example.repo", std::move(manifests)));
    collection = std::make_shared<const env::PackageCollection>(std::move(slots), std::vector<env::UserPackage>{});
    up::PendingProjectChanges plan;
    for (const char* id : {"com.a@1.0.0", "com.b@1.0.0", "com.c@1.0.0"}) {
      plan.package_changes.emplace(std::string(id).substr(0, 5), install(package(id)));
    }
    preferences([&](orvandel::config::GuiConfig& g) { g.max_concurrent_downloads = setting; });
    auto answer = call("project_apply_pending_changes", args(fmt::format("c{}", setting), store(std::move(plan))));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(counts.most, most_at_once);
    EXPECT_EQ(counts.seen, 3);
    server.stop();
  }
}

TEST_F(Apply, ZeroConcurrentDownloadsCountsAsOne) { downloads_at_most(0, 1); }

TEST_F(Apply, DownloadsOverlapUpToMaxConcurrentDownloads) { downloads_at_most(2, 2); }

}  // namespace apply_test
