// Unpacking a generated Blender build archive (a ZIP of some 5,000 files,
// 400 MB unpacked: scripts and text, binaries that hardly compress, two large
// files; made once with `zip -q -r`) as the build download unpacks it
// (`extract_zip_to_folder` into an empty staging folder, the default limits),
// against `bsdtar -xf` and `unzip -q` of the same archive into an empty
// folder. Interleaved rounds, the order turning each round (the machine may be
// shared, so single runs are noisy); each run is a child process of its own,
// and what it wrote is removed and synced outside the timing. Prints each
// round, the medians and the ratios; aim: at most bsdtar's time.
//
//   blender_unzip_bench [--files N] [--mb N] [--rounds N]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "generated_project.hpp"

#include <orvandel/utils/extract_zip_to_folder.hpp>

namespace fs = std::filesystem;
using namespace bench_project;

int main(int argc, char** argv) {
  std::size_t files = 5'000;
  std::uint64_t megabytes = 400;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--files" && i + 1 < argc) {
      files = std::max<std::size_t>(std::stoul(argv[++i]), 200);
    } else if (a == "--mb" && i + 1 < argc) {
      megabytes = std::max<std::uint64_t>(std::stoull(argv[++i]), 200);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--mb N] [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  const auto zip = find_program({"zip"});
  if (!zip) {
    std::printf("zip is not installed: no archive to unpack\n");
    return 2;
  }
  const fs::path work = fs::temp_directory_path() / fmt::format("orvandel-blender-unzip-bench-{}", ::getpid());
  fs::remove_all(work);
  const fs::path build = work / "blender-4.2.3-windows-x64";
  std::printf("Generating the build...\n");
  std::fflush(stdout);
  const Generated g = generate(build, Plan{.files = files, .bytes = megabytes * 1'000'000});
  const fs::path archive = work / "blender-4.2.3-windows-x64.zip";
  const Outcome zipped = run_tool(*zip, {"-q", "-r", archive.string(), build.filename().string()}, work);
  if (!zipped.ran || zipped.status != 0) {
    std::printf("zip failed (status %d)\n", zipped.status);
    return 2;
  }
  fs::remove_all(build);
  std::error_code size_error;
  std::printf("Build: %zu files, %.1f MB; archive %.1f MB\n\n", g.files, static_cast<double>(g.bytes) / 1e6,
              static_cast<double>(fs::file_size(archive, size_error)) / 1e6);
  std::fflush(stdout);

  struct Side {
    std::string name;
    std::function<Outcome()> run;
    std::vector<double> seconds;
  };
  const fs::path out = work / "staging";
  std::vector<Side> sides;
  if (const auto program = find_program({"bsdtar"})) {
    sides.push_back({"bsdtar -xf",
                     [&, program = *program] {
                       fs::create_directories(out);
                       return run_tool(program, {"-xf", archive.string(), "-C", out.string()}, work);
                     },
                     {}});
  }
  if (const auto program = find_program({"unzip"})) {
    sides.push_back({"unzip -q",
                     [&, program = *program] {
                       fs::create_directories(out);
                       return run_tool(program, {"-q", archive.string(), "-d", out.string()}, work);
                     },
                     {}});
  }
  sides.push_back(
      {"extract_zip_to_folder",
       [&] { return in_child([&] { return orvandel::utils::extract_zip_to_folder(archive, out) ? 0 : 1; }); },
       {}});
  const auto clear = [&] {
    fs::remove_all(out);
    ::sync();
  };
  clear();
  for (int round = 0; round < rounds; ++round) {
    std::printf("  round %d:", round + 1);
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
      const Outcome o = side.run();
      if (!o.ran || o.status != 0) {
        std::printf("\n  %s failed (status %d)\n", side.name.c_str(), o.status);
        return 1;
      }
      clear();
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
    std::printf("  %-24s %8.2f s", side.name.c_str(), m);
    if (&side != &sides.back()) std::printf("   ours / this: %.2f", ours / m);
    std::printf("\n");
  }
  fs::remove_all(work);
  if (bsdtar <= 0) return 0;
  std::printf("aim: at most bsdtar's time: %s\n", ours <= bsdtar ? "OK" : "MISSED");
  return ours <= bsdtar ? 0 : 1;
}
