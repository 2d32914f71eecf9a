// The contents listing of a stored package of 20,000 file assets for a
// project that holds half of them: cold (the archive read, the cache and
// its file removed before each run) against `tar -tzf` of the same file, and warm
// (answered from the paths cache). Then the project check over a library of
// 200 items of 500 file assets each, against a project that holds half of
// every item's assets, with a warm paths cache. Prints the median of 5 runs
// of each in milliseconds; the aims on 8 cores are a warm listing under
// 100 ms and a warm check under 300 ms.

#include <orvandel/commands/unity_package_library/check.hpp>
#include <orvandel/commands/unity_package_library/contents.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tar/writer.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;
namespace library = orvandel::commands::unity_package_library;

namespace {

constexpr int asset_count = 20'000;
constexpr int runs = 5;
constexpr int check_items = 200;
constexpr int check_assets = 500;

std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

std::string pathname(int i) { return fmt::format("Assets/Pack/Group{:03}/Asset{:05}.asset", i % 200, i); }

std::string check_pathname(int item, int i) {
  return fmt::format("Assets/Lib{:03}/Group{:02}/Asset{:03}.asset", item, i % 20, i);
}

void write_package(const fs::path& path, int count, const std::function<std::string(int)>& name_of) {
  std::vector<std::byte> tar;
  support::tar::TarWriter writer(support::tar::vector_sink(tar));
  for (int i = 0; i < count; ++i) {
    const std::string id = fmt::format("{:032x}", i + 1);
    const std::string name = name_of(i);
    const std::string content = "content of " + name;
    (void)writer.add_file(id + "/pathname", bytes_of(name));
    (void)writer.add_file(id + "/asset", bytes_of(content));
    (void)writer.add_file(id + "/asset.meta", bytes_of("fileFormatVersion: 2"));
  }
  (void)writer.finish();
  const std::vector<std::byte> gz = support::tar::gzip_bytes(tar);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gz.data()), static_cast<std::streamsize>(gz.size()));
}

double median_ms(const std::function<void()>& before, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    before();
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[runs / 2];
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / "orvandel-unitypackage-library-bench";
  fs::remove_all(root);
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  const fs::path env_root = root / "local" / std::string(velmoth_vpm::io::environment_folder_name);
  const fs::path stored = env_root / "UnityPackages" / "p" / "p.unitypackage";
  write_package(stored, asset_count, pathname);
  fs::create_directories(env_root / "velmoth");
  std::ofstream(env_root / "velmoth" / "unity-package-library.json")
      << R"([{"id":"p","name":"p","addedAt":1,"versions":[{"id":"v1","version":"1","fileName":"p.unitypackage",)"
      << R"("sizeBytes":1,"addedAt":1}],"currentVersionId":"v1","source":null}])";
  const fs::path project = root / "project";
  for (int i = 0; i < asset_count; i += 2) {
    const fs::path file = project / pathname(i);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

  const velmoth_vpm::io::DefaultEnvironmentIo io(env_root);
  support::tasks::Pool blocking({.name = "blocking"});  // the default bound, as the program's pool
  std::size_t present = 0;
  auto listing = [&] {
    auto rows = library::list_unity_package_contents(blocking, io, "p", project.string());
    if (!rows) std::abort();
    present = 0;
    for (const auto& row : *rows->if_array()) present += row.if_object()->find("alreadyExists")->as_bool().value_or(false);
  };
  // Cold: neither the map in memory nor its file, so the archive is read.
  const double cold = median_ms(
      [&] {
        library::forget_unity_package_paths_cache();
        fs::remove(env_root / std::string(library::paths_cache_relative_path));
      },
      listing);
  const double tar = median_ms([] {}, [&] {
    if (std::system(fmt::format("tar -tzf '{}' > /dev/null", stored.string()).c_str()) != 0) std::abort();
  });
  const double warm = median_ms([] {}, listing);
  std::printf("assets %d, present %zu\n", asset_count, present);
  std::printf("cold listing   %8.1f ms (median of %d)\n", cold, runs);
  std::printf("tar -tzf       %8.1f ms (median of %d)\n", tar, runs);
  std::printf("warm listing   %8.1f ms (median of %d)\n", warm, runs);
  constexpr double warm_aim = 100.0;
  if (warm < warm_aim) {
    std::printf("aim: warm listing under %.0f ms: OK\n", warm_aim);
  } else {
    std::printf("aim: warm listing under %.0f ms: %.1f ms over\n", warm_aim, warm - warm_aim);
  }
  std::printf("cold listing / tar -tzf: %.2f\n", cold / tar);

  // The project check: a library of its own, and a project holding every
  // second asset of every item.
  fs::remove_all(env_root);
  std::string items = "[";
  for (int item = 0; item < check_items; ++item) {
    const std::string id = fmt::format("item{:03}", item);
    write_package(env_root / "UnityPackages" / id / (id + ".unitypackage"), check_assets,
                  [item](int i) { return check_pathname(item, i); });
    items += fmt::format(
        R"({}{{"id":"{}","name":"{}","addedAt":1,"versions":[{{"id":"{}-v","version":"1",)"
        R"("fileName":"{}.unitypackage","sizeBytes":1,"addedAt":1}}],"currentVersionId":"{}-v","source":null}})",
        item == 0 ? "" : ",", id, id, id, id, id);
  }
  fs::create_directories(env_root / "velmoth");
  std::ofstream(env_root / "velmoth" / "unity-package-library.json") << items << "]";
  const fs::path check_project = root / "check-project";
  for (int item = 0; item < check_items; ++item) {
    for (int i = 0; i < check_assets; i += 2) {
      const fs::path file = check_project / check_pathname(item, i);
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "x";
    }
  }
  library::forget_unity_package_paths_cache();
  const orvandel::state::GuiConfigState config(io, blocking);
  std::size_t checked = 0;
  std::size_t check_present = 0;
  auto check = [&] {
    auto reply = library::check_unity_packages_in_project(blocking, io, config, check_project.string());
    if (!reply) std::abort();
    checked = reply->if_array()->size();
    check_present = 0;
    for (const auto& e : *reply->if_array())
      check_present += e.if_object()->find("present_paths")->as_u64().value_or(0);
  };
  check();  // fills the paths cache
  const double warm_check = median_ms([] {}, check);
  std::printf("project check: items %zu of %d assets, present %zu\n", checked, check_assets, check_present);
  std::printf("warm check     %8.1f ms (median of %d)\n", warm_check, runs);
  constexpr double check_aim = 300.0;
  if (warm_check < check_aim) {
    std::printf("aim: warm check under %.0f ms: OK\n", check_aim);
  } else {
    std::printf("aim: warm check under %.0f ms: %.1f ms over\n", check_aim, warm_check - check_aim);
  }
  fs::remove_all(root);
  return 0;
}
