// Backing up a collection of two generated projects (20,000 files in all)
// and one Blender version folder with `create_collection_backup`, against
// `zip -qr -1` of the same three folders in the same run. Each runs in a
// child process of its own; prints the times and archive sizes.
//
//   collection_backup_bench [--files N] [--keep]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "generated_project.hpp"

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/collections/backup.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/xorshift.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace fs = std::filesystem;
namespace collections = orvandel::commands::collections;
using namespace bench_project;

// Builds the same source tree for both contenders, times zip on it first, then the backup in a
// child process. The collection reaches the backup through files and process state:
// collections.json under `env`, the LOCALAPPDATA variable and the versions folder override, so all
// three must be in place before `in_child` runs. The archive comes back the same way, found on
// disk under `work/local`.
int main(int argc, char** argv) {
  std::size_t files = 20'000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--files" && i + 1 < argc) {
      // Values under 200 are raised to 200, so `--files 50` plans 100 files for each project. A
      // trailing `--files` with no number falls through to the usage message.
      files = std::max<std::size_t>(std::stoul(argv[++i]), 200);
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--keep]\n", argv[0]);
      return 2;
    }
  }
  // The process id keeps concurrent runs apart; the removal clears a folder left under a reused
  // id, for instance by `--keep`.
  const fs::path work = fs::temp_directory_path() / fmt::format("orvandel-collection-backup-bench-{}", ::getpid());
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
    total.files += g.files;
    total.bytes += g.bytes;
  }
  // A Blender version folder: many small files, as an installation has.
  const fs::path versions = sources / "Blender";
  {
    support::testing::XorShift64 rng{7};
    const std::string text(64 << 10, 'b');
    for (int i = 0; i < 2000; ++i) {
      // Spreads the 2,000 files over 40 folders, 50 in each: i = 41 gives scripts01/m0041.py.
      const fs::path dir = versions / "4.2" / fmt::format("scripts{:02}", i % 40);
      fs::create_directories(dir);
      write_slice(dir / fmt::format("m{:04}.py", i), text, 1024 + rng.below(16 << 10), rng);
      total.files += 1;
    }
  }
  std::printf("Collection: %zu files, %.1f MB\n\n", total.files, total.bytes / 1e6);
  std::fflush(stdout);

  const fs::path env = work / "env";
  ::setenv("LOCALAPPDATA", (work / "local").c_str(), 1);
  // The override names the parent of "4.2", the folder that `blender_versions` below refers to.
  orvandel::blender::set_versions_dir_override(versions.string());
  collections::Collection c;
  c.id = "0123456789abcdef0123456789abcdef";
  c.name = "Bench";
  c.project_paths = {(sources / "Avatars").string(), (sources / "Worlds").string()};
  c.blender_versions = {"4.2"};
  // `fopen` creates no parent folders, so this comes first.
  fs::create_directories(env / "velmoth");
  {
    std::FILE* f = std::fopen((env / "velmoth" / "collections.json").c_str(), "wb");
    const std::string text = collections::collections_file_text({c});
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  Outcome zip;
  const fs::path zip_archive = work / "zip.zip";
  if (const auto program = find_program({"zip"})) {
    // The names are relative to `sources`, and the archive lies outside that folder, so zip never
    // meets its own output.
    zip = run_tool(*program, {"-qr", "-1", zip_archive.string(), "Avatars", "Worlds", "Blender/4.2"}, sources);
    std::error_code ec;
    std::printf("  %-26s %8.2f s  %9.1f MB\n", "zip -qr -1", zip.seconds, fs::file_size(zip_archive, ec) / 1e6);
  } else {
    std::printf("  %-26s skipped: not installed\n", "zip -qr -1");
  }
  // Text still buffered here could be printed a second time by the child, which starts with a copy
  // of the buffer.
  std::fflush(stdout);
  const Outcome ours = in_child([&] {
    // Created inside the child because threads of the parent would not exist there.
    support::tasks::Pool pool({.name = "bench-collection", .max_threads = 64});
    const velmoth_vpm::io::DefaultEnvironmentIo io(env);
    auto done = collections::create_collection_backup(
        io, pool, [] { return std::chrono::system_clock::now(); }, c.id);
    if (!done) return 1;
    std::printf("  (archive %s)\n", done->path.c_str());
    std::fflush(stdout);
    return 0;
  });
  if (!ours.ran || ours.status != 0) {
    std::printf("  %-26s failed (status %d)\n", "create_collection_backup", ours.status);
  } else {
    std::uint64_t size = 0;
    // `work` started out empty, so a .zip below `local` comes from this run.
    for (const auto& e : fs::recursive_directory_iterator(work / "local")) {
      if (e.is_regular_file() && e.path().extension() == ".zip") size += e.file_size();
    }
    std::printf("  %-26s %8.2f s  %9.1f MB", "create_collection_backup", ours.seconds, size / 1e6);
    // Below 1 the backup was faster: 3 s against zip's 6 s prints 0.50x.
    if (zip.ran && zip.status == 0) std::printf("  %5.2fx zip's time", ours.seconds / zip.seconds);
    std::printf("\n");
  }
  if (!keep)
    fs::remove_all(work);
  else
    std::printf("\nkept %s\n", work.c_str());
  return 0;
}
