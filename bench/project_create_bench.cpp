// Creating a project end to end, from the built-in worlds template: the
// folder, the base project, the record and settings, the interface
// configuration, and the resolution and installation of its 10 packages
// (com.viroze.worlds and the nine it depends on), served from the archive
// cache. A first creation fills the cache from a local fake archive server;
// then five creations are timed, each into a new folder, and their median is
// printed in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/repo_holder.hpp>

#include <orvandel/commands/environment/projects/create.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/templates/templates_state.hpp>

#include "../velmoth-vpm/tests/unity_project/migration_fixture.hpp"

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace projects = orvandel::commands::environment::projects;
namespace tpl = orvandel::templates;

namespace {

// An odd count gives a true middle value: with 5 runs, kRuns / 2 is 2, the third of the five
// sorted times.
constexpr int kRuns = 5;
// Sets both the number of generated dependencies, com.viroze.part0 to com.viroze.part8, and the
// package total in the printed line, which is this plus one for com.viroze.worlds.
constexpr int kDependencies = 9;

/// One repository holding the manifests.
env::RepoHolder holder_of(const std::vector<velmoth_vpm::version::PackageManifest>& manifests) {
  // Works on copies of the manifests, so the same list can be turned into a fresh holder each time
  // the repositories are loaded. Every manifest gets a version map of its own with a single entry;
  // nothing here merges two versions of one name, so the list should hold each name once.
  velmoth_vpm::repository::LocalCachedRepository repo;
  repo.repo.view.id = "com.viroze.repos.official";
  for (const auto& m : manifests) {
    velmoth_vpm::repository::PackageVersions versions;
    versions.versions.insert_or_assign(m.version, m);
    repo.repo.view.packages.insert(m.name, std::move(versions));
  }
  env::RepoHolder holder;
  holder.insert(fs::path("Repos") / "vir-official.json",
                env::RepoCacheEntry{env::RepoCacheEntry::Loaded{std::move(repo)}});
  return holder;
}

}  // namespace

int main() {
  // Declared first and so destroyed last: the archive server's client and both folders outlive the
  // states and pools built on them below.
  velmoth_vpm::testing::MigrationFixture fixture;
  std::vector<std::string> names;
  names.reserve(kDependencies);
  for (int i = 0; i < kDependencies; ++i) names.push_back(fmt::format("com.viroze.part{}", i));
  std::vector<velmoth_vpm::version::PackageManifest> manifests;
  manifests.reserve(kDependencies + 1);
  velmoth_vpm::version::PackageManifest worlds = velmoth_vpm::testing::pkg("com.viroze.worlds@3.5.0");
  for (const std::string& name : names) {
    // The list keeps the manifest that served() returns, not the one passed in. The worlds package
    // asks for the same name with the range 1.0.0, which the one version listed here has to meet.
    manifests.push_back(fixture.served(velmoth_vpm::testing::pkg(name + "@1.0.0")));
    worlds.vpm_dependencies.insert(name, velmoth_vpm::testing::range_of("1.0.0"));
  }
  // Handed over only after the loop, when all nine dependencies are in its manifest; the move
  // leaves nothing to add to afterwards.
  manifests.push_back(fixture.served(std::move(worlds)));

  const fs::path root = fixture.env_dir.path();
  const fs::path base = fixture.project_dir.path() / "Projects";
  velmoth_vpm::io::DefaultEnvironmentIo io(root);
  // The pools come before the states that use them, so they are destroyed after those states.
  support::tasks::Pool workers(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 16});
  support::tasks::Pool blocking(support::tasks::PoolOptions{.name = "bench-blocking"});
  projects::ProjectListServices services = projects::ProjectListServices::on(blocking, workers);

  tpl::TemplatesState templates;
  (void)templates.publish(tpl::builtin_templates(tpl::viroze_template_versions()));
  orvandel::state::SettingsState settings;
  orvandel::state::GuiConfigState config(io, blocking);
  // Package data comes from memory: loading builds a holder from the manifests, updating leaves it
  // as it is, and there are no user packages. The loader captures the list by reference, so
  // manifests must outlive this state and stay unchanged while creations run.
  orvandel::state::PackagesState packages(
      workers, support::tasks::Clock(),
      orvandel::state::PackageSources{
          .load_repositories = [&](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::RepoHolder, support::error::IoError> { return holder_of(manifests); },
          .update_repositories = [](env::RepoHolder&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                                    const orvandel::state::PackagesState::HttpClient&) {},
          .load_user_packages = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::UserPackageCollection, support::error::IoError> { return {}; },
      });
  const projects::CreateProjectStates states{templates, settings, packages, config, io, fixture.client, services};

  // Makes one project and ends the process with status 1 if that fails, so a failed run can't
  // enter the median.
  const auto create = [&](const std::string& name) {
    projects::CreateProjectRequest request{.base_path = base.string(),
                                           .project_name = name,
                                           .template_id = std::string(tpl::worlds_template_id),
                                           .template_version = 0,
                                           .unity_version = "2022.3.22f1"};
    auto created = projects::create_project(states, request);
    // There are two ways to fail: an error instead of a result, or a result other than Successful.
    // The message below takes its text from whichever occurred.
    if (!created || *created != projects::CreateProjectResult::Successful) {
      std::fprintf(
          stderr, "creation %s failed: %s\n", name.c_str(),
          created ? std::string(projects::to_string(*created)).c_str() : std::string(created.error().text()).c_str());
      std::exit(1);
    }
    // Looks for the last dependency, com.viroze.part8, as a sign that installation reached the
    // packages behind com.viroze.worlds and not just the project folder. This single file lookup
    // is part of each timed run.
    if (!fs::is_regular_file(base / name / "Packages" / names.back() / "package.json")) {
      std::fprintf(stderr, "creation %s did not install its packages\n", name.c_str());
      std::exit(1);
    }
  };

  // Has to precede the loop and stays out of ms; otherwise the first timed run would also pay for
  // fetching the archives.
  create("Warm-up");  // fills the archive cache
  std::vector<double> ms;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // The names World 0 to World 4 differ from each other and from the warm-up's, so no run meets
    // an existing project.
    create(fmt::format("World {}", run));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // The report reads by position: front is the fastest, back the slowest, and the middle the
  // median.
  std::sort(ms.begin(), ms.end());
  std::printf(
      "project creation from the worlds template with %d packages from the archive cache: median of %d %.1f ms "
      "(fastest %.1f, slowest %.1f)\n",
      kDependencies + 1, kRuns, ms[kRuns / 2], ms.front(), ms.back());
  return 0;
}
