// The catalog cache file written and read back, on the real-shaped listings
// of bench/real_listings.hpp (200 listings, about 2,000 packages, 20,000
// versions) turned into one catalog: each package's newest version gives its
// entry, every version text is listed newest first, each listing is one
// repository.
//
// Printed, as medians of a few rounds: the JSON size and the compressed size;
// the write split into its steps (the JSON text, the compression at quality
// 11 and window bits 24, the file's replacement) and whole; the read split
// into its steps (the file, the decoding, the parse) and whole. Side by side
// in the same run: the `brotli` command on the same text (`-q 11 -w 24`, and
// `-d` of its output), and Python's json.load of the text
// (bench/repo_cache_bench.py). Goals, printed as OK or with the shortfall:
// the whole read at most half of `brotli -d` and json.load together, the
// compression within 1.1 times the `brotli` command's.
//
//   catalog_cache_bench [rounds]     (default 3; each write round takes seconds)

#include <fcntl.h>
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

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>

#include "real_listings.hpp"

namespace catalog = orvandel::commands::environment::catalog;
namespace json = support::json;
namespace fs = std::filesystem;

namespace {

const json::Value* member(const json::Object& o, std::string_view key) { return o.find(key); }

std::optional<std::string> text_of(const json::Object& o, std::string_view key) {
  const json::Value* v = member(o, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->if_string()->str();
}

std::vector<std::string> keys_of(const json::Object& o, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = member(o, key);
  if (v == nullptr || !v->is_object()) return out;
  for (const auto& m : *v->if_object()) out.emplace_back(m.key.view());
  return out;
}

// The catalog entry of one package: its newest version is the last one
// without a pre-release part (the generator lists versions in ascending
// order), else the last one.
catalog::CatalogPackage entry_of(std::string_view id, const json::Object& versions) {
  const json::Object* newest = nullptr;
  std::string newest_text;
  std::vector<std::string> texts;
  for (const auto& m : versions) {
    texts.emplace_back(m.key.view());
    const bool release = m.key.find('-') == std::string_view::npos;
    if (newest == nullptr || release) {
      newest = m.value.if_object();
      newest_text = m.key.str();
    }
  }
  std::reverse(texts.begin(), texts.end());
  catalog::CatalogPackage p;
  p.id = std::string(id);
  p.display_name = text_of(*newest, "displayName").value_or(p.id);
  p.description = text_of(*newest, "description").value_or("");
  if (const json::Value* author = member(*newest, "author"); author && author->is_object()) {
    if (auto name = text_of(*author->if_object(), "name")) {
      p.authors.push_back(*name);
      p.author = *name;
    }
  }
  p.latest_version = newest_text;
  p.versions = std::move(texts);
  p.changelog_url = text_of(*newest, "changelogUrl");
  p.documentation_url = text_of(*newest, "documentationUrl");
  p.license = text_of(*newest, "license");
  if (auto unity = text_of(*newest, "unity")) {
    const auto dot = unity->find('.');
    p.unity = catalog::UnityMajorMinor{static_cast<std::uint16_t>(std::stoi(unity->substr(0, dot))),
                                       static_cast<std::uint8_t>(std::stoi(unity->substr(dot + 1)))};
  }
  if (const json::Value* deps = member(*newest, "dependencies"); deps && deps->is_object()) {
    for (const auto& d : *deps->if_object()) p.dependencies.push_back({d.key.str(), d.value.if_string()->str()});
  }
  p.vpm_dependencies = keys_of(*newest, "vpmDependencies");
  if (const json::Value* legacy = member(*newest, "legacyPackages"); legacy && legacy->is_array()) {
    for (const auto& name : *legacy->if_array()) p.legacy_packages.emplace_back(name.if_string()->view());
  }
  p.url = text_of(*newest, "url");
  p.sources = {"custom:bench"};
  return p;
}

struct Built {
  catalog::GuiCatalog catalog;
  std::size_t versions = 0;
};

Built build_catalog() {
  Built built;
  real_listings::Rng rng;
  const auto sizes = real_listings::listing_sizes();
  for (int l = 0; l < real_listings::kListings; ++l) {
    auto listing = real_listings::make_listing(rng, sizes, l);
    catalog::CatalogRepo repo{listing.url, listing.vendor, listing.vendor + " packages", {}};
    for (const auto& package : *member(listing.document, "packages")->if_object()) {
      const json::Object& versions = *member(*package.value.if_object(), "versions")->if_object();
      built.versions += versions.size();
      repo.package_ids.emplace_back(package.key.view());
      built.catalog.packages.push_back(entry_of(package.key.view(), versions));
    }
    built.catalog.repositories.push_back(std::move(repo));
  }
  return built;
}

double seconds_of(auto&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The wall time of a shell command, or a negative number when it fails.
double command_seconds(const std::string& command) {
  double t = 0;
  int status = 0;
  t = seconds_of([&] { status = std::system(command.c_str()); });
  return status == 0 ? t : -1;
}

/// Python's median json.load of `file`, in seconds; negative when python3 cannot be run.
double python_load_seconds(const fs::path& file, int rounds) {
  const std::string cmd =
      fmt::format("python3 '{}/repo_cache_bench.py' {} '{}'", ORVANDEL_BENCH_DIR, rounds, file.string());
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[256] = {0};
  const bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  if (pclose(p) != 0 || !ok) return -1;
  return std::strtod(buf, nullptr);
}

void goal(const char* what, double ratio, double limit) {
  std::printf("  %-52s %6.2fx   goal <= %.2fx  %s\n", what, ratio, limit,
              ratio <= limit ? "OK" : fmt::format("short by {:.2f}x", ratio / limit).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string pattern = (fs::temp_directory_path() / "orvandel-catalog-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path path = root / "Cache" / "vpm-catalog-cache-v7.json.br";
  const fs::path text_file = root / "catalog.json";
  const fs::path command_out = root / "command.json.br";

  std::printf("Building the catalog of the real-shaped listings...\n");
  const Built built = build_catalog();
  std::string text;
  catalog::write_catalog_json(built.catalog, text);
  std::ofstream(text_file, std::ios::binary) << text;

  std::vector<double> t_json, t_compress, t_store, t_write, t_file, t_decode, t_parse, t_read;
  std::size_t compressed_size = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string out;
    t_json.push_back(seconds_of([&] { catalog::write_catalog_json(built.catalog, out); }));
    std::string compressed;
    t_compress.push_back(seconds_of([&] { compressed = *catalog::compress_cache_bytes(out); }));
    compressed_size = compressed.size();
    fs::create_directories(path.parent_path());
    t_store.push_back(seconds_of([&] {
      if (!catalog::store_cache_file(path, compressed)) std::abort();
    }));
    t_write.push_back(seconds_of([&] {
      if (!catalog::write_brotli_cache_file(path, out)) std::abort();
    }));

    std::string file_bytes, decoded;
    t_file.push_back(seconds_of([&] { file_bytes = read_whole(path); }));
    t_decode.push_back(seconds_of([&] { decoded = *catalog::decode_cache_bytes(file_bytes); }));
    std::optional<catalog::GuiCatalog> parsed;
    t_parse.push_back(seconds_of([&] { parsed = *catalog::read_catalog_json(decoded); }));
    if (!parsed || *parsed != built.catalog) {
      std::fprintf(stderr, "the catalog read back differs\n");
      return 1;
    }
    std::optional<catalog::CachedCatalog> whole;
    t_read.push_back(seconds_of(
        [&] { whole = catalog::read_catalog_cache_file(path, [] { return std::chrono::system_clock::now(); }); }));
    if (!whole || whole->catalog.packages.size() != built.catalog.packages.size()) std::abort();
  }

  std::vector<double> c_compress, c_decode;
  for (int round = 0; round < rounds; ++round) {
    c_compress.push_back(
        command_seconds(fmt::format("brotli -q 11 -w 24 -f -o '{}' '{}'", command_out.string(), text_file.string())));
    c_decode.push_back(command_seconds(fmt::format("brotli -d -c '{}' > /dev/null", command_out.string())));
  }
  const bool have_brotli = *std::min_element(c_compress.begin(), c_compress.end()) >= 0 &&
                           *std::min_element(c_decode.begin(), c_decode.end()) >= 0;
  const std::size_t command_size = have_brotli ? fs::file_size(command_out) : 0;
  const double py = python_load_seconds(text_file, 7);

  const double ms = 1e3;
  std::printf("\nCatalog of %zu packages (%zu versions) and %zu repositories; medians of %d rounds\n",
              built.catalog.packages.size(), built.versions, built.catalog.repositories.size(), rounds);
  std::printf("  JSON %.2f MB, compressed %.3f MB (%.1f %%)", text.size() / 1e6, compressed_size / 1e6,
              100.0 * compressed_size / text.size());
  if (have_brotli) std::printf("; the brotli command's %.3f MB", command_size / 1e6);
  std::printf("\n  write: JSON %.1f ms + compression %.1f ms + file %.1f ms; whole write %.1f ms\n",
              median(t_json) * ms, median(t_compress) * ms, median(t_store) * ms, median(t_write) * ms);
  std::printf("  read:  file %.2f ms + decode %.1f ms + parse %.1f ms; whole read %.1f ms\n", median(t_file) * ms,
              median(t_decode) * ms, median(t_parse) * ms, median(t_read) * ms);
  if (have_brotli) {
    std::printf("  brotli command: -q 11 -w 24 %.1f ms, -d %.1f ms\n", median(c_compress) * ms, median(c_decode) * ms);
  } else {
    std::printf("  (the brotli command could not be run: tools/install-deps installs it)\n");
  }
  if (py >= 0) {
    std::printf("  python json.load %.1f ms\n", py * ms);
  } else {
    std::printf("  (python3 could not be run)\n");
  }
  if (have_brotli && py >= 0) {
    goal("whole read / (brotli -d + python json.load)", median(t_read) / (median(c_decode) + py), 0.5);
  }
  if (have_brotli) goal("compression / brotli -q 11 -w 24", median(t_compress) / median(c_compress), 1.1);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
