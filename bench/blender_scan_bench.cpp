// The deep Blender scan against `find <root> -name blender -type f` over the
// same generated tree, in one run: 200,000 folders holding 30 builds, each
// build with a library tree of its own below it (which the scan does not
// enter), best of three runs each, taken in turns.
//
// Prints both times and their ratio (ours / find's). Aim: at most find's
// time. ORVANDEL_BENCH_SCALE (a divisor, default 1) shrinks the tree for a
// quick look.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/arms.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFolders = 200'000;
constexpr std::size_t kBuilds = 30;
/// Folders below each build (its libraries and data), never searched.
constexpr std::size_t kPerBuild = 2'000;

double seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The tree: `folders` folders in all, 100 to a level-one folder, a build
/// every so often with its own subtree.
void generate(const fs::path& root, std::size_t folders, std::size_t builds, std::size_t per_build) {
  std::size_t made = 0;
  const std::size_t plain = folders - builds * (per_build + 1);
  for (std::size_t i = 0; made < plain; ++i) {
    const fs::path group = root / fmt::format("g{:04}", i);
    fs::create_directories(group);
    ++made;
    for (std::size_t k = 0; k < 100 && made < plain; ++k, ++made)
      fs::create_directory(group / fmt::format("d{:03}", k));
  }
  for (std::size_t b = 0; b < builds; ++b) {
    const fs::path build = root / fmt::format("g{:04}", b) / fmt::format("blender-4.{}.0-linux-x64", b);
    fs::create_directories(build);
    std::ofstream(build / "blender") << "#!/bin/sh\n";
    fs::permissions(build / "blender", fs::perms(0755));
    for (std::size_t k = 0; k < per_build; ++k) {
      fs::create_directories(build / "lib" / fmt::format("m{:02}", k % 40) / fmt::format("p{:04}", k));
    }
  }
}

}  // namespace

int main() {
  std::size_t scale = 1;
  if (const char* given = std::getenv("ORVANDEL_BENCH_SCALE")) {
    scale = std::max<std::size_t>(1, std::strtoul(given, nullptr, 10));
  }
  char pattern[] = "/var/tmp/orvandel-blender-scan-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path base = pattern;
  const fs::path root = base / "tree";
  generate(root, kFolders / scale, kBuilds, kPerBuild / scale);
  orvandel::blender::set_versions_dir_override((base / "versions").string());

  support::tasks::Pool workers;
  support::tasks::Pool blocking;
  orvandel::shell::FakeShell fake;
  fake.open_window("main");
  (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(base));
  orvandel::commands::Dispatcher dispatcher(workers);
  orvandel::commands::blender::define_blender_arms(dispatcher, blocking);
  orvandel::commands::install_command_handler(*fake.app(), dispatcher);

  support::json::Array roots;
  roots.emplace_back(root.string());
  support::json::Object args;
  args.insert("roots", support::json::Value(std::move(roots)));
  const support::json::Value call_args(std::move(args));
  std::size_t reported = 0;
  const auto scan = [&] {
    auto answer = fake.call("blender_scan_all_drives", call_args).wait();
    if (!answer.ok) return false;
    const support::json::Value reply = answer.value();
    reported = reply.if_object()->find("installs")->if_array()->size();
    return true;
  };
  const std::string find_command = fmt::format("find '{}' -name blender -type f > /dev/null", root.string());
  const auto find = [&] { return std::system(find_command.c_str()) == 0; };

  (void)scan();  // the folder cache warm for both
  double ours = 1e30;
  double theirs = 1e30;
  for (int turn = 0; turn < 3; ++turn) {
    ours = std::min(ours, seconds(scan));
    theirs = std::min(theirs, seconds(find));
  }
  std::printf("tree: %zu folders, %zu builds; scan reported %zu\n", kFolders / scale, kBuilds, reported);
  std::printf("blender_scan_all_drives: %.3f s\nfind -name blender -type f: %.3f s\nratio: %.2f\n", ours, theirs,
              ours / theirs);
  orvandel::blender::set_versions_dir_override(std::nullopt);
  std::error_code ec;
  fs::remove_all(base, ec);
  return reported == kBuilds ? 0 : 1;
}
