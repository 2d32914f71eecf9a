// The project check over a library holding memory-bomb packages: small
// `.unitypackage` files that inflate to far more than they weigh. Two hold
// meta files of 16 MiB each (the most one entry may have), one holds
// pathnames of 60 KiB each beyond the budget of a package's records, and one
// holds pathnames just within it. The packages are made in a child process,
// and the check (a cold one: no paths cache) runs in another, whose peak
// resident memory is read when it ends. Prints each package's size on disk
// and inflated beside the check's peak; the aim is a peak under 200 MB.
//
//   unitypackage_bomb_bench [--metas N]   (meta files per meta bomb, 80)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/unity_package_library/check.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/templates/unitypackage.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tar/writer.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace fs = std::filesystem;
namespace library = orvandel::commands::unity_package_library;

namespace {

std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

struct Bomb {
  std::string id;
  std::string what;
  /// Writes the entries of asset `i`; false when there are no more.
  std::function<bool(support::tar::TarWriter&, int)> entries;
  std::uint64_t inflated = 0;
};

std::string asset_id(int i) { return fmt::format("{:032x}", i + 1); }

// Writes the package through the gzip writer straight to the file: the
// maker holds one entry at a time.
std::uint64_t write_package(const fs::path& path, const Bomb& bomb) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::uint64_t inflated = 0;
  {
    support::tar::GzipWriter gzip(support::tar::fd_sink(fd), 9);
    support::tar::Sink counting = [&](std::span<const std::byte> b) {
      inflated += b.size();
      return gzip.write(b);
    };
    support::tar::TarWriter tar(counting);
    for (int i = 0; bomb.entries(tar, i); ++i) {}
    if (!tar.finish() || !gzip.finish()) std::abort();
  }
  ::close(fd);
  return inflated;
}

template <class Body>
std::pair<int, long> in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) ::_exit(body());
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  int metas = 80;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--metas") == 0) metas = std::atoi(argv[i + 1]);
  }
  const fs::path root = fs::temp_directory_path() / "orvandel-unitypackage-bomb-bench";
  fs::remove_all(root);
  fs::create_directories(root);
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  const fs::path env_root = root / "local" / std::string(velmoth_vpm::io::environment_folder_name);
  const fs::path storage = env_root / "UnityPackages";

  const std::string big_meta(orvandel::templates::max_asset_meta_bytes, 'm');
  const auto meta_bomb = [&](support::tar::TarWriter& tar, int i) {
    if (i >= metas) return false;
    const std::string id = asset_id(i);
    const std::string name = fmt::format("Assets/Bomb/{}.txt", i);
    (void)tar.add_file(id + "/pathname", bytes_of(name));
    (void)tar.add_file(id + "/asset", bytes_of("x"));
    (void)tar.add_file(id + "/asset.meta", bytes_of(big_meta));
    return true;
  };
  constexpr std::size_t long_name = 60 * 1024;
  const auto pathname_bomb = [&](int count) {
    return [count](support::tar::TarWriter& tar, int i) {
      if (i >= count) return false;
      const std::string id = asset_id(i);
      const std::string name = fmt::format("Assets/{:06}{}", i, std::string(long_name - 13, 'p'));
      (void)tar.add_file(id + "/pathname", bytes_of(name));
      (void)tar.add_file(id + "/asset", bytes_of("x"));
      (void)tar.add_file(id + "/asset.meta", bytes_of("fileFormatVersion: 2"));
      return true;
    };
  };
  const int within = static_cast<int>(orvandel::templates::max_package_record_bytes /
                                      (long_name + orvandel::templates::asset_record_share)) -
                     1;
  std::vector<Bomb> bombs = {
      {"meta1", fmt::format("{} metas of 16 MiB", metas), meta_bomb},
      {"meta2", fmt::format("{} metas of 16 MiB", metas), meta_bomb},
      {"names-over", "pathnames over the budget", pathname_bomb(within * 2)},
      {"names-within", "pathnames within the budget", pathname_bomb(within)},
  };

  // Made in a child, so that none of the making counts in what follows.
  const auto made = in_child([&] {
    std::ofstream sizes(root / "inflated.txt");
    for (const Bomb& bomb : bombs) {
      sizes << write_package(storage / bomb.id / (bomb.id + ".unitypackage"), bomb) << "\n";
    }
    return 0;
  });
  if (made.first != 0) std::abort();
  {
    std::ifstream sizes(root / "inflated.txt");
    for (Bomb& bomb : bombs) sizes >> bomb.inflated;
  }
  std::string items = "[";
  for (std::size_t i = 0; i < bombs.size(); ++i) {
    const std::string& id = bombs[i].id;
    items += fmt::format(
        R"({}{{"id":"{}","name":"{}","addedAt":1,"versions":[{{"id":"{}-v","version":"1",)"
        R"("fileName":"{}.unitypackage","sizeBytes":1,"addedAt":1}}],"currentVersionId":"{}-v","source":null}})",
        i == 0 ? "" : ",", id, id, id, id, id);
  }
  fs::create_directories(env_root / "velmoth");
  std::ofstream(env_root / "velmoth" / "unity-package-library.json") << items << "]";
  const fs::path project = root / "project";
  fs::create_directories(project / "Assets");

  std::size_t checked = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto run = in_child([&] {
    const velmoth_vpm::io::DefaultEnvironmentIo io(env_root);
    support::tasks::Pool blocking({.name = "blocking"});  // the default bound, as the program's pool
    const orvandel::state::GuiConfigState config(io, blocking);
    auto reply = library::check_unity_packages_in_project(blocking, io, config, project.string());
    if (!reply) return 2;
    checked = reply->if_array()->size();
    // The items the check answered for (the bombs over the budget fail).
    return static_cast<int>(checked) + 10;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::uint64_t stored_total = 0;
  std::uint64_t inflated_total = 0;
  std::printf("%-14s %-32s %12s %14s\n", "package", "holds", "on disk", "inflated");
  for (const Bomb& bomb : bombs) {
    const auto stored = fs::file_size(storage / bomb.id / (bomb.id + ".unitypackage"));
    stored_total += stored;
    inflated_total += bomb.inflated;
    std::printf("%-14s %-32s %9.2f MB %11.1f MB\n", bomb.id.c_str(), bomb.what.c_str(), stored / 1e6,
                bomb.inflated / 1e6);
  }
  std::printf("%-14s %-32s %9.2f MB %11.1f MB\n", "library", "", stored_total / 1e6, inflated_total / 1e6);
  const double peak_mb = run.second / 1024.0;
  std::printf("project check: exit %d (items answered: %d), %.2f s, peak resident %.1f MB\n", run.first,
              run.first >= 10 ? run.first - 10 : -1, seconds, peak_mb);
  constexpr double aim_mb = 200.0;
  std::printf("aim: peak under %.0f MB: %s\n", aim_mb, peak_mb < aim_mb ? "OK" : "OVER");
  fs::remove_all(root);
  return 0;
}
