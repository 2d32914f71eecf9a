// Measuring the Blender versions folder with `force`: 20 version folders of
// 5,000 files each (about 400 MB in all), measured by the size command's
// body (each folder on a blocking job of its own, the cache saved), against
// `du -sb` over the same folders in the same run. Prints both times and the
// ratio; the aim is at most du's time. Exits with 1 when the aim is missed.
//
//   blender_sizes_bench [--folders N] [--files N] [--kb N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/sizes.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/utils/paths.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  std::uint64_t folders = 20;
  std::uint64_t files = 5'000;
  std::uint64_t kb = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--folders") == 0) folders = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--files") == 0) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--kb") == 0) kb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const fs::path dir = fs::temp_directory_path() / "orvandel-blender-sizes-bench";
  fs::remove_all(dir);
  const fs::path versions = dir / "data/Blender";
  const std::string block(kb * 1024, 'x');
  for (std::uint64_t f = 0; f < folders; ++f) {
    const fs::path folder = versions / fmt::format("4.{}.0", f);
    for (std::uint64_t i = 0; i < files; ++i) {
      const fs::path sub = folder / fmt::format("d{:02}", i % 50);
      if (i < 50) fs::create_directories(sub);
      std::ofstream(sub / fmt::format("f{:05}", i), std::ios::binary) << block;
    }
  }
  fs::create_directories(dir / "data/velmoth");
  std::ofstream(dir / "data/velmoth/gui-config.json") << "{}";
  fmt::print("{} folders of {} files, {} MB in all\n", folders, files, folders * files * kb / 1024);

  orvandel::blender::set_versions_dir_override(versions.string());
  support::tasks::Pool blocking(support::tasks::PoolOptions{.name = "bench-blocking"});
  orvandel::state::GuiConfigState config(velmoth_vpm::io::DefaultEnvironmentIo(dir / "data"), blocking);
  const orvandel::commands::blender::MeasureVersion measure = [](const fs::path& p) {
    return orvandel::utils::directory_size(p);
  };

  // Warm the file system's caches once for both sides.
  (void)std::system(fmt::format("du -sb '{}' > /dev/null", versions.string()).c_str());

  const auto ours_start = Clock::now();
  auto rows = orvandel::commands::blender::installed_version_sizes(config, blocking, true, measure);
  const double ours = std::chrono::duration<double>(Clock::now() - ours_start).count();
  const auto du_start = Clock::now();
  const int status = std::system(fmt::format("du -sb '{}'/* > /dev/null", versions.string()).c_str());
  const double du = std::chrono::duration<double>(Clock::now() - du_start).count();

  bool ok = rows.has_value() && rows->size() == folders && status == 0;
  if (ok) {
    for (const auto& row : *rows) ok = ok && row.size_bytes == files * kb * 1024;
  }
  std::printf("sizes: ours %.3f s, du -sb %.3f s, ratio %.2f (aim <= 1.00)\n", ours, du, ours / du);
  orvandel::blender::set_versions_dir_override(std::nullopt);
  fs::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "the sizes are wrong\n");
    return 2;
  }
  return ours <= du ? 0 : 1;
}
