// project_package_counts over 500 small Unity projects on disk (three locked
// packages each, two installed), timed twice in one run:
//
//   cold   an empty cache: every project is loaded and counted
//   warm   the same paths again: every count comes from the cache (two file
//          times per project), then the cache file is rewritten
//
// Prints both in milliseconds and their ratio. Aim: warm under 20 ms.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/project/package_counts.hpp>

namespace {

namespace fs = std::filesystem;
constexpr int kProjects = 500;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

double run_ms(const std::vector<std::string>& paths, orvandel::utils::PackageCountCache& cache, const fs::path& file,
              support::tasks::Pool& blocking) {
  const auto start = std::chrono::steady_clock::now();
  auto rows = orvandel::commands::project::project_package_counts(paths, cache, file, blocking);
  const auto end = std::chrono::steady_clock::now();
  if (!rows.if_array() || rows.if_array()->size() != paths.size()) std::abort();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "package-counts-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path base = pattern;
  std::vector<std::string> paths;
  for (int i = 0; i < kProjects; ++i) {
    const fs::path dir = base / fmt::format("Project{:03}", i);
    write(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    write(dir / "Packages/vpm-manifest.json",
          R"({"dependencies":{"com.a":{"version":"1.0.0"}},"locked":{"com.a":{"version":"1.0.0",)"
          R"("dependencies":{"com.b":"^1.0.0"}},"com.b":{"version":"1.0.0"},"com.c":{"version":"1.0.0"}}})");
    write(dir / "Packages/manifest.json", R"({"dependencies":{"com.unity.ugui":"1.0.0"}})");
    write(dir / "Packages/com.a/package.json", R"({"name":"com.a","version":"1.0.0"})");
    write(dir / "Packages/com.b/package.json", R"({"name":"com.b","version":"1.0.0"})");
    paths.push_back(dir.string());
  }
  const fs::path file = base / "Cache/package-counts.json";
  support::tasks::Pool blocking({.name = "blocking", .max_threads = 512});
  orvandel::utils::PackageCountCache cache;
  const double cold = run_ms(paths, cache, file, blocking);
  double warm = run_ms(paths, cache, file, blocking);
  for (int i = 0; i < 4; ++i) warm = std::min(warm, run_ms(paths, cache, file, blocking));
  std::printf("project_package_counts over %d projects: cold %.2f ms, warm %.2f ms (best of 5), cold/warm %.1fx\n",
              kProjects, cold, warm, cold / warm);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
