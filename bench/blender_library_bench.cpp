// The Blender library listing over a generated library: 500 items (100
// themes, 400 add-ons, each with a manifest) against 20 installed versions,
// each version carrying 25 of the items, so that one listing makes 10,000
// folder tests and 500 manifest reads. The first scan backfills (and copies
// nothing, every item being in the library already); the time printed is
// the best of five listings after it, on a warm file cache.
//
// Aim: under 50 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/library.hpp>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kThemes = 100;
constexpr std::size_t kAddons = 400;
constexpr std::size_t kVersions = 20;
constexpr std::size_t kPerVersion = 25;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string manifest(const std::string& id, bool theme) {
  return fmt::format(
      "schema_version = \"1.0.0\"\nid = \"{}\"\nversion = \"1.{}.0\"\nname = \"Item {}\"\n"
      "tagline = \"A generated item\"\nmaintainer = \"Someone\"\ntype = \"{}\"\n"
      "blender_version_min = \"4.2.0\"\nlicense = [\"SPDX:GPL-3.0-or-later\"]\n",
      id, id.size(), id, theme ? "theme" : "add-on");
}

}  // namespace

int main() {
  char pattern[] = "/var/tmp/orvandel-blender-library-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path base = pattern;
  const fs::path versions_dir = base / "Blender";
  orvandel::blender::set_versions_dir_override(versions_dir.string());

  std::vector<std::string> ids;
  orvandel::commands::blender::ExtensionWebsites websites;
  for (std::size_t i = 0; i < kThemes + kAddons; ++i) {
    const bool theme = i < kThemes;
    const std::string id = fmt::format("{}_{:03}", theme ? "theme" : "addon", i);
    const fs::path folder = base / (theme ? "BlenderThemes" : "BlenderAddons") / id;
    write(folder / "blender_manifest.toml", manifest(id, theme));
    write(folder / "__init__.py", "# generated\n");
    websites.emplace(id, "https://extensions.example.test/" + id);
    ids.push_back(id);
  }
  std::vector<std::string> versions;
  for (std::size_t v = 0; v < kVersions; ++v) {
    const std::string name = fmt::format("blender-4.{}.0-linux-x64", v);
    versions.push_back(name);
    for (std::size_t k = 0; k < kPerVersion; ++k) {
      const std::string& id = ids[(v * kPerVersion + k) % ids.size()];
      write(versions_dir / name / "extensions/user_default" / id / "blender_manifest.toml",
            manifest(id, id.starts_with("theme")));
    }
  }

  const auto first = orvandel::commands::blender::scan_library(versions, websites, false);
  double best = 1e30;
  std::size_t listed = 0;
  std::size_t installed = 0;
  for (int turn = 0; turn < 5; ++turn) {
    const auto start = std::chrono::steady_clock::now();
    const auto entries = orvandel::commands::blender::scan_library(versions, websites, true);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    listed = entries.size();
    installed = 0;
    for (const auto& e : entries) installed += e.installed_in.size();
  }
  std::printf("library: %zu items, %zu versions; listed %zu (first scan %zu), %zu installed copies\n",
              kThemes + kAddons, kVersions, listed, first.size(), installed);
  std::printf("blender_library_list scan after the backfill: %.2f ms (aim: under 50 ms)\n", best);
  orvandel::blender::set_versions_dir_override(std::nullopt);
  std::error_code ec;
  fs::remove_all(base, ec);
  return listed == kThemes + kAddons && installed == kVersions * kPerVersion ? 0 : 1;
}
