/*
 * Runs the planning commands on two thread pools, with settings and repositories taken from
 * members that a test can set. A call enters through the fake shell, reaches the dispatcher and
 * works on the settings, package and change states that the app state shares with the test, so a
 * test can inspect afterwards what a command stored. A changed setting shows once the manual clock
 * has moved on, changed repositories at the next load. Replies are compared as text, so a helper
 * first brings their unordered lists into one order.
 */
#pragma once
// The common ground of the package planning tests: a fake shell with the
// planning arms on a dispatcher, the managed states they use (settings read
// from a switchable value, packages from in-memory repositories), small
// project folders, and replies with their unordered lists sorted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/planning.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/changes.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace planning_fixture {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace json = support::json;
namespace v = velmoth_vpm::version;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

/// "name@version" with display name and VPM dependencies (name, range).
inline v::PackageManifest pkg(std::string_view id, std::vector<std::pair<std::string, std::string>> deps = {},
                              std::optional<std::string> display_name = std::nullopt) {
  const auto at = id.find('@');
  v::PackageManifest m;
  m.name = std::string(id.substr(0, at));
  m.version = *v::Version::parse(id.substr(at + 1));
  m.display_name = std::move(display_name);
  for (auto& [name, range] : deps) m.vpm_dependencies.insert(name, *v::VersionRange::parse(range));
  return m;
}

/// Repositories in this order, each (id, manifests).
inline env::RepoHolder holder_of(const std::vector<std::pair<std::string, std::vector<v::PackageManifest>>>& repos) {
  env::RepoHolder holder;
  for (const auto& [id, manifests] : repos) {
    velmoth_vpm::repository::LocalCachedRepository repo;
    repo.repo.view.id = id;
    for (const auto& m : manifests) {
      velmoth_vpm::repository::PackageVersions versions;
      if (const auto* present = repo.repo.view.packages.find(m.name)) versions = *present;
      versions.versions.insert_or_assign(m.version, m);
      repo.repo.view.packages.insert(m.name, std::move(versions));
    }
    // The path, such as Repos/com.example.repo.json, only identifies the entry; no file is written
    // here. Ids should therefore differ within one holder.
    holder.insert(fs::path("Repos") / (id + ".json"), env::RepoCacheEntry{env::RepoCacheEntry::Loaded{std::move(repo)}});
  }
  return holder;
}

/// A text as a JSON literal.
inline std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

/// The reply with "package_changes" and "conflicts" sorted by package name.
inline std::string sorted_reply(const std::string& reply) {
  auto value = json::parse(reply);
  // A reply that is no JSON object, such as null, comes back unchanged, so a failed comparison
  // still shows the raw text.
  if (!value || !value->if_object()) return reply;
  json::Object out;
  for (const auto& [key, member] : *value->if_object()) {
    if ((key == "package_changes" || key == "conflicts") && member.if_array()) {
      std::vector<std::string> items;
      // Each item is an array that begins with the package name, so sorting the compact texts
      // sorts by name: ["com.a",...] comes before ["com.base",...]. The texts are parsed back
      // afterwards.
      for (const auto& item : *member.if_array()) items.push_back(json::to_compact(item));
      std::sort(items.begin(), items.end());
      json::Array sorted;
      for (const auto& text : items) sorted.push_back(*json::parse(text));
      out.insert(std::string(key), json::Value(std::move(sorted)));
    } else {
      out.insert(std::string(key), member);
    }
  }
  return json::to_compact(json::Value(std::move(out)));
}

// GoogleTest builds a new object for each test, so the temporary root, the clock, the log and the
// stored plan never carry over. Members are initialised in the order they are declared, and later
// ones use earlier ones: the settings need the clock, the packages and the dispatcher need the
// workers.
class PlanningTest : public ::testing::Test {
 public:
  PlanningTest() : dispatcher(*workers) {
    fake.open_window("main");
    // The shared states are registered as the same objects the test holds, which lets it call
    // take() on a plan that a command stored.
    auto& s = fake.app()->state();
    (void)s.manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    (void)s.manage(orvandel::state::SharedHttpClient{});
    (void)s.manage_shared(settings);
    (void)s.manage_shared(packages);
    (void)s.manage_shared(changes);
    orvandel::commands::project::define_project_package_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Without these resets the members would go in reverse order, the dispatcher, the shell and the
  // states before the pools, while a task might still be using them.
  ~PlanningTest() override {
    workers.reset();  // every task ends before what it uses goes
    blocking.reset();
  }

  /// Loads the package list from `repositories` (as the program's first load does).
  void load_packages() {
    auto settings_value = settings->get(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    // A failed ASSERT in a helper ends only the helper; the calling test runs on.
    ASSERT_TRUE(settings_value.has_value());
    ASSERT_TRUE(packages->reload((*settings_value)->settings, velmoth_vpm::io::DefaultEnvironmentIo(root.path()), {})
                    .has_value());
  }

  /// Lets the next settings read see `show_prerelease`.
  void show_prerelease(bool on) {
    // The value is set before the clock moves, since the settings state takes its time from this
    // clock and could otherwise still answer with what it read earlier.
    prerelease = on;
    clock.advance(std::chrono::seconds(2));
  }

  /// A project folder "<root>/<name>" on 2022.3.22f1 with this VPM manifest
  /// and package folders (folder, package.json).
  std::string project(std::string_view name, std::string_view vpm_manifest,
                      std::vector<std::pair<std::string, std::string>> folders = {}) const {
    // The returned path is what the commands take as projectPath. A package missing from `folders`
    // exists only in the manifest text, which is how a test gets one that is locked but has no
    // folder.
    const fs::path dir = root / "projects" / std::string(name);
    write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    write_file(dir / "Packages/vpm-manifest.json", vpm_manifest);
    for (const auto& [folder, text] : folders) write_file(dir / "Packages" / folder / "package.json", text);
    return dir.string();
  }

  // Blocks until the command has answered, so its stored plan and log lines can be checked right
  // after. A failed command gives ok == false with the error in json.
  orvandel::shell::FakeAnswer call(std::string name, std::string_view args) {
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }

  /// The messages logged on `target`, in order.
  [[nodiscard]] std::vector<std::string> logged(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      // The target must match exactly; messages of a longer target with the same start are left
      // out.
      if (r.target == target) out.push_back(r.message);
    }
    return out;
  }

  TempDir root;
  support::log::CaptureSink log;
  support::tasks::ManualClock clock;
  // Atomic because the test thread writes these flags while a command on a pool thread may read
  // them.
  std::atomic<bool> prerelease = false;
  std::atomic<bool> settings_fail = false;
  // Read again at each repository load and not locked, so change it only while no command runs.
  std::vector<std::pair<std::string, std::vector<v::PackageManifest>>> repositories;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  std::shared_ptr<orvandel::state::SettingsState> settings = std::make_shared<orvandel::state::SettingsState>(
      clock.clock(),
      orvandel::state::SettingsFiles{
          .load = [this](const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::Settings, support::error::IoError> {
            // Checked at each load, so one flag makes the next real read fail; its message turns
            // up in the command's error.
            if (settings_fail) {
              return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "settings unreadable"));
            }
            env::Settings s;
            s.vpm.as_json.show_prerelease_packages = prerelease;
            return s;
          },
          .save = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                     const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult { return {}; },
      });
  // Repositories are built from the member as it is at load time. The update step does nothing and
  // there are no user packages, so a plan can only draw on `repositories`.
  std::shared_ptr<orvandel::state::PackagesState> packages = std::make_shared<orvandel::state::PackagesState>(
      *workers, clock.clock(),
      orvandel::state::PackageSources{
          .load_repositories = [this](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::RepoHolder, support::error::IoError> { return holder_of(repositories); },
          .update_repositories = [](env::RepoHolder&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                                    const orvandel::state::PackagesState::HttpClient&) {},
          .load_user_packages = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::UserPackageCollection, support::error::IoError> { return {}; },
      });
  std::shared_ptr<orvandel::state::ChangesState> changes = std::make_shared<orvandel::state::ChangesState>();
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

}  // namespace planning_fixture
