// Planning the addition of one package whose dependency tree holds 60
// packages, from a collection of 5,000 packages with 20 versions each.
// Reports the time of one whole `add_packages` call in milliseconds.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/add_package.hpp>
#include <velmoth_vpm/unity_project/package_lookup.hpp>

using namespace velmoth_vpm;

namespace {

// Builds the collection and a small project folder once per benchmark call, then times only the
// planning of package 0, whose dependencies reach the whole tree. Packages numbered below kTree
// form a binary tree rooted at 0; the others add bulk to the collection and are not reached from
// it. Each timed plan must hold kTree changes, so a result that misses part of the tree stops the
// program instead of being measured.
constexpr int kPackages = 5000;
constexpr int kVersions = 20;
constexpr int kTree = 60;

std::string name_of(int i) { return fmt::format("com.bench.p{:04}", i); }

// Package i of the tree (i < 60) depends on packages 2i+1 and 2i+2; the rest
// depend on two packages outside the tree.
environment::PackageCollection make_collection() {
  repository::LocalCachedRepository repo;
  repo.repo.view.id = "com.bench.repo";
  for (int i = 0; i < kPackages; ++i) {
    repository::PackageVersions versions;
    for (int v = 0; v < kVersions; ++v) {
      version::PackageManifest m;
      m.name = name_of(i);
      m.version = version::Version(1, static_cast<std::uint64_t>(v), 0);
      auto depend = [&](int j) { m.vpm_dependencies.insert(name_of(j), *version::VersionRange::parse("^1.0.0")); };
      if (i < kTree) {
        // The bounds keep the tree closed: package 29 depends on 59 only, since 60 would lie
        // outside, and packages 30 to 59 are leaves.
        if (2 * i + 1 < kTree) depend(2 * i + 1);
        if (2 * i + 2 < kTree) depend(2 * i + 2);
      } else {
        // Adding kTree after the modulo keeps both targets within 60 to 4999, so nothing here
        // leads back into the tree: package 60 depends on 480 and 840.
        depend(kTree + (i * 7) % (kPackages - kTree));
        depend(kTree + (i * 13) % (kPackages - kTree));
      }
      versions.versions.emplace(m.version, std::move(m));
    }
    repo.repo.view.packages.insert(name_of(i), std::move(versions));
  }
  std::vector<environment::PackageCollection::RepositorySlot> slots;
  slots.emplace_back(std::move(repo));
  return environment::PackageCollection(std::move(slots), {});
}

unity_project::UnityProject make_project(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "ProjectSettings");
  // The temporary stream is closed at the end of this statement, so the version line is written
  // out before load reads the folder.
  std::ofstream(dir / "ProjectSettings/ProjectVersion.txt") << "m_EditorVersion: 2022.3.22f1\n";
  auto project = unity_project::UnityProject::load(dir);
  if (!project) std::abort();
  return std::move(*project);
}

void BM_AddPackageWithTreeOf60(benchmark::State& state) {
  const auto collection = make_collection();
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("orvandel-bench-{}", ::getpid());
  const auto project = make_project(dir);
  // 1.19.0, the highest version generated, as v runs from 0 to 19.
  const version::Version wanted(1, kVersions - 1, 0);
  auto root = unity_project::find_package_by_name(collection, name_of(0), version::VersionSelector::specific(wanted));
  if (!root) std::abort();
  const std::vector<version::PackageInfo> requested = {*root};
  for (auto _ : state) {
    auto plan = unity_project::add_packages(project, collection, requested, {},
                                            unity_project::AddPackageMode::AddAsDependency, false);
    if (!plan || plan->package_changes.size() != kTree) std::abort();
    benchmark::DoNotOptimize(plan);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_AddPackageWithTreeOf60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
