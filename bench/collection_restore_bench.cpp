// Restoring the archive of the collection backup benchmark (two generated
// projects, 20,000 files in all, and one Blender version folder) with
// `restore_collection_backup` into an empty base folder, against `unzip -q`
// of the same archive into an empty folder in the same run. Each runs in a
// child process of its own; prints the times.
//
//   collection_restore_bench [--files N] [--keep]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "generated_project.hpp"

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/collections/backup.hpp>
#include <orvandel/commands/collections/restore.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/settings_state.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/xorshift.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace fs = std::filesystem;
namespace collections = orvandel::commands::collections;
namespace projects = orvandel::commands::environment::projects;
using namespace bench_project;

namespace {

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 20'000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--files" && i + 1 < argc) {
      files = std::max<std::size_t>(std::stoul(argv[++i]), 200);
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--keep]\n", argv[0]);
      return 2;
    }
  }
  const fs::path work = fs::temp_directory_path() / fmt::format("orvandel-collection-restore-bench-{}", ::getpid());
  fs::remove_all(work);
  const fs::path sources = work / "sources";
  std::printf("Generating the projects...\n");
  std::fflush(stdout);
  Generated total;
  for (const char* name : {"Avatars", "Worlds"}) {
    Plan plan;
    plan.files = files / 2;
    plan.bytes = 250'000'000;
    fs::create_directories(sources / name);
    const Generated g = generate(sources / name, plan);
    // Unity projects, so that the restore registers them.
    write_text(sources / name / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    total.files += g.files + 1;
    total.bytes += g.bytes;
  }
  const fs::path versions = sources / "Blender";
  {
    support::testing::XorShift64 rng{7};
    const std::string text(64 << 10, 'b');
    for (int i = 0; i < 2000; ++i) {
      const fs::path dir = versions / "4.2" / fmt::format("scripts{:02}", i % 40);
      fs::create_directories(dir);
      write_slice(dir / fmt::format("m{:04}.py", i), text, 1024 + rng.below(16 << 10), rng);
      total.files += 1;
    }
  }
  std::printf("Collection: %zu files, %.1f MB\n", total.files, total.bytes / 1e6);
  std::fflush(stdout);

  const fs::path env = work / "env";
  ::setenv("LOCALAPPDATA", (work / "local").c_str(), 1);
  orvandel::blender::set_versions_dir_override(versions.string());
  collections::Collection c;
  c.id = "0123456789abcdef0123456789abcdef";
  c.name = "Bench";
  c.project_paths = {(sources / "Avatars").string(), (sources / "Worlds").string()};
  c.blender_versions = {"4.2"};
  write_text(env / "velmoth" / "collections.json", collections::collections_file_text({c}));
  std::string archive;
  {
    support::tasks::Pool pool({.name = "bench-backup", .max_threads = 64});
    const velmoth_vpm::io::DefaultEnvironmentIo io(env);
    auto done = collections::create_collection_backup(
        io, pool, [] { return std::chrono::system_clock::now(); }, c.id);
    if (!done) {
      std::printf("the backup failed\n");
      return 1;
    }
    archive = *done;
  }
  std::error_code size_error;
  std::printf("Archive: %.1f MB\n\n", fs::file_size(archive, size_error) / 1e6);
  std::fflush(stdout);

  Outcome unzip;
  if (const auto program = find_program({"unzip"})) {
    fs::create_directories(work / "unzipped");
    unzip = run_tool(*program, {"-q", archive, "-d", (work / "unzipped").string()}, work);
    std::printf("  %-28s %8.2f s\n", "unzip -q", unzip.seconds);
  } else {
    std::printf("  %-28s skipped: not installed\n", "unzip -q");
  }
  std::fflush(stdout);
  const Outcome ours = in_child([&] {
    support::tasks::Pool blocking({.name = "bench-blocking", .max_threads = 64});
    support::tasks::Pool workers({.name = "bench-workers"});
    const velmoth_vpm::io::DefaultEnvironmentIo io(env);
    orvandel::state::SettingsState settings;
    const projects::ProjectListServices services = projects::ProjectListServices::on(blocking, workers);
    const projects::ProjectRegistry registry{settings, io, services};
    const collections::WallClock clock = [] { return std::chrono::system_clock::now(); };
    const collections::RestoreMoves moves;
    auto done = collections::restore_collection_backup(
        collections::RestoreContext{.registry = registry, .clock = clock, .moves = moves}, archive,
        (work / "restored").string());
    if (!done || done->restored_projects.size() != 2 || done->restored_blender_versions.size() != 1 ||
        !done->errors.empty()) {
      return 1;
    }
    return 0;
  });
  if (!ours.ran || ours.status != 0) {
    std::printf("  %-28s failed (status %d)\n", "restore_collection_backup", ours.status);
  } else {
    std::printf("  %-28s %8.2f s", "restore_collection_backup", ours.seconds);
    if (unzip.ran && unzip.status == 0) std::printf("  %5.2fx unzip's time", ours.seconds / unzip.seconds);
    std::printf("\n");
  }
  if (!keep)
    fs::remove_all(work);
  else
    std::printf("\nkept %s\n", work.c_str());
  return 0;
}
