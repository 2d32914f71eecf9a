// Restoring the archive of the collection backup benchmark (two generated
// projects, 20,000 files in all, and one Blender version folder) with
// `restore_collection_backup` into an empty base folder, against `bsdtar -xf`
// and `unzip -q` of the same archive into an empty folder, in interleaved
// rounds (the order turns each round; the machine may be shared, so single
// runs are noisy). Each run is a child process of its own; what it wrote is
// removed and synced outside the timing. Prints each round and the medians;
// aim: the restore at most bsdtar's time.
//
//   collection_restore_bench [--files N] [--rounds N] [--keep]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--files" && i + 1 < argc) {
      files = std::max<std::size_t>(std::stoul(argv[++i]), 200);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--rounds N] [--keep]\n", argv[0]);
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
    // Out of the local application data: each run's records there go
    // before the next run, and the archive with them otherwise.
    archive = (work / "collection-backup.zip").string();
    std::error_code moved;
    fs::rename(done->path, archive, moved);
    if (moved) {
      std::printf("the archive could not be moved: %s\n", moved.message().c_str());
      return 1;
    }
  }
  std::error_code size_error;
  std::printf("Archive: %.1f MB\n\n", fs::file_size(archive, size_error) / 1e6);
  std::fflush(stdout);

  // The restored Blender version goes to a versions folder of its own.
  orvandel::blender::set_versions_dir_override((work / "restored-versions").string());
  const auto restore = [&] {
    return in_child([&] {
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
  };
  struct Side {
    std::string name;
    std::function<Outcome()> run;
    std::vector<double> seconds;
  };
  std::vector<Side> sides;
  const fs::path unpacked = work / "unpacked";
  if (const auto program = find_program({"bsdtar"})) {
    sides.push_back({"bsdtar -xf",
                     [&, program = *program] {
                       fs::create_directories(unpacked);
                       return run_tool(program, {"-xf", archive, "-C", unpacked.string()}, work);
                     },
                     {}});
  } else {
    std::printf("  %-28s skipped: not installed\n", "bsdtar -xf");
  }
  if (const auto program = find_program({"unzip"})) {
    sides.push_back({"unzip -q",
                     [&, program = *program] {
                       fs::create_directories(unpacked);
                       return run_tool(program, {"-q", archive, "-d", unpacked.string()}, work);
                     },
                     {}});
  } else {
    std::printf("  %-28s skipped: not installed\n", "unzip -q");
  }
  sides.push_back({"restore_collection_backup", restore, {}});
  // What a run wrote goes before the next: the restore's base folder, the
  // tools' folder, and the restored items' records.
  const auto clear = [&] {
    fs::remove_all(unpacked);
    fs::remove_all(work / "restored");
    fs::remove_all(work / "local");
    fs::remove_all(work / "restored-versions");
    ::sync();
  };
  clear();
  for (int round = 0; round < rounds; ++round) {
    std::printf("  round %d:", round + 1);
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
      const Outcome o = side.run();
      clear();
      if (!o.ran || o.status != 0) {
        std::printf("\n  %s failed (status %d)\n", side.name.c_str(), o.status);
        return 1;
      }
      side.seconds.push_back(o.seconds);
      std::printf("  %s %.2f s", side.name.c_str(), o.seconds);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("\nmedians of %d interleaved rounds:\n", rounds);
  const double ours = median(sides.back().seconds);
  double bsdtar = 0;
  for (const Side& side : sides) {
    const double m = median(side.seconds);
    if (side.name == "bsdtar -xf") bsdtar = m;
    std::printf("  %-28s %8.2f s", side.name.c_str(), m);
    if (&side != &sides.back()) std::printf("   restore / this: %.2f", ours / m);
    std::printf("\n");
  }
  if (bsdtar > 0) std::printf("aim: the restore at most bsdtar's time: %s\n", ours <= bsdtar ? "OK" : "MISSED");
  if (!keep)
    fs::remove_all(work);
  else
    std::printf("\nkept %s\n", work.c_str());
  return 0;
}
