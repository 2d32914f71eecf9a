// Reading a source index document into catalog entries, on one index holding
// every version's manifest of the real-shaped listings of
// bench/real_listings.hpp (200 listings, about 2,000 packages, 20,000
// versions): `parse_catalog_index` (the strict reader and the conversion that
// picks each package's latest version and lists its versions newest first)
// against Python's json.loads of the same bytes (bench/repo_cache_bench.py),
// in the same run. Printed as MB/s, versions per second and the ratio, as
// medians; the goal, at least 3 times Python's speed with the conversion
// included, is printed as OK or with the shortfall.
//
//   catalog_index_bench [rounds]     (default 11)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>

#include <orvandel/commands/environment/catalog/source_index.hpp>

#include "real_listings.hpp"

namespace catalog = orvandel::commands::environment::catalog;
namespace json = support::json;
namespace fs = std::filesystem;

namespace {

double seconds_of(auto&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// Python's median json.loads of `file`, in seconds; negative when python3 cannot be run.
double python_loads_seconds(const fs::path& file, int rounds) {
  const std::string cmd =
      fmt::format("python3 '{}/repo_cache_bench.py' {} '{}'", ORVANDEL_BENCH_DIR, rounds, file.string());
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[256] = {0};
  const bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  if (pclose(p) != 0 || !ok) return -1;
  char* at = buf;
  (void)std::strtod(at, &at);  // json.load
  return std::strtod(at, &at);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  std::printf("Generating the index of the real-shaped listings...\n");
  json::Object packages;
  std::size_t versions = 0;
  {
    real_listings::Rng rng;
    const auto sizes = real_listings::listing_sizes();
    for (int l = 0; l < real_listings::kListings; ++l) {
      auto listing = real_listings::make_listing(rng, sizes, l);
      for (auto& package : *listing.document.find("packages")->if_object()) {
        versions += package.value.if_object()->find("versions")->if_object()->size();
        packages.insert(package.key.view(), std::move(package.value));
      }
    }
  }
  json::Object index;
  index.insert("name", json::Value(std::string("Bench index")));
  index.insert("packages", json::Value(std::move(packages)));
  const std::string body = json::to_compact(json::Value(std::move(index)));

  std::string pattern = (fs::temp_directory_path() / "orvandel-index-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path file = root / "index.json";
  std::ofstream(file, std::ios::binary) << body;

  std::vector<double> ours;
  std::size_t entries = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string copy = body;  // the task owns its body
    std::expected<catalog::PackageMap, std::string> parsed;
    ours.push_back(seconds_of([&] { parsed = catalog::parse_catalog_index(std::move(copy)); }));
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().c_str());
      return 1;
    }
    entries = parsed->size();
  }
  const double py = python_loads_seconds(file, rounds);

  const double mb = static_cast<double>(body.size()) / 1e6;
  const double t = median(ours);
  std::printf("\nIndex of %zu packages and %zu versions, %.1f MB; medians of %d rounds\n", entries, versions, mb,
              rounds);
  std::printf("  parse_catalog_index (read and convert) %7.1f ms  %7.1f MB/s  %9.0f versions/s\n", t * 1e3, mb / t,
              static_cast<double>(versions) / t);
  if (py >= 0) {
    std::printf("  python json.loads                      %7.1f ms  %7.1f MB/s  %9.0f versions/s\n", py * 1e3, mb / py,
                static_cast<double>(versions) / py);
    const double ratio = py / t;
    std::printf("  speed against python                   %6.2fx   goal >= 3.00x  %s\n", ratio,
                ratio >= 3.0 ? "OK" : fmt::format("short by {:.2f}x", 3.0 / ratio).c_str());
  } else {
    std::printf("  (python3 could not be run: no comparison)\n");
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
