// The Blender extensions listing on a generated document of 5,000 items
// (names in mixed case with some non-ASCII letters, licences, tags, bounds):
// the strict reading of the service's document, the case-blind sort, and the
// disk cache's JSON text, then reading that text back. Printed as medians of
// a few rounds, with the Brotli write of the cache file (quality 11) shown
// on its own. Side by side in the same run: Python's json.loads of the same
// document and a sort by name.lower(), timed inside Python (its start-up not
// counted). Goal, printed as OK or with the shortfall: reading, sorting and
// writing the cache text at least five times as fast as Python's load and
// sort.
//
//   blender_extensions_bench [rounds]     (default 5)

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

#include <orvandel/commands/blender/extensions_listing.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>

#include "extension_listing.hpp"

namespace bl = orvandel::commands::blender;
namespace catalog = orvandel::commands::environment::catalog;
namespace fs = std::filesystem;

namespace {

using extension_bench::generated_document;
using extension_bench::median;
using extension_bench::seconds_of;

/// Python's median load and sort of `file` in seconds; negative when python3
/// cannot be run.
double python_seconds(const fs::path& file, int rounds) {
  const std::string cmd = fmt::format(
      "python3 -c \"import json,sys,time\n"
      "t=[]\n"
      "for _ in range({}):\n"
      "  s=time.perf_counter()\n"
      "  d=json.loads(open(sys.argv[1],encoding='utf-8').read())\n"
      "  l=sorted(d['data'],key=lambda e:e['name'].lower())\n"
      "  t.append(time.perf_counter()-s)\n"
      "t.sort()\n"
      "print(t[len(t)//2])\" '{}'",
      rounds, file.string());
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  if (pclose(p) != 0 || !got) return -1;
  return std::atof(line);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "orvandel-extensions-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path document_file = root / "listing.json";
  const fs::path cache_file = root / "Cache" / std::string(bl::extensions_cache_name);

  const std::string document = generated_document(5'000);
  std::ofstream(document_file, std::ios::binary) << document;

  std::vector<double> t_read, t_sort, t_write, t_total, t_back, t_file;
  std::size_t text_size = 0;
  for (int round = 0; round < rounds; ++round) {
    bl::BlenderExtensions list;
    std::string text;
    const double total = seconds_of([&] {
      t_read.push_back(seconds_of([&] {
        auto read = bl::read_extensions_response(document);
        if (!read) std::abort();
        list.reserve(read->data.size());
        for (auto& raw : read->data) list.push_back(bl::BlenderExtension::from_raw(std::move(raw)));
      }));
      t_sort.push_back(seconds_of([&] { bl::sort_extensions(list); }));
      t_write.push_back(seconds_of([&] { text = bl::extensions_cache_json(list); }));
    });
    t_total.push_back(total);
    text_size = text.size();
    t_back.push_back(seconds_of([&] {
      if (!bl::read_extensions_cache_json(text)) std::abort();
    }));
    if (round == 0) {
      t_file.push_back(seconds_of([&] {
        if (!catalog::write_brotli_cache_file(cache_file, text)) std::abort();
      }));
    }
  }

  std::printf("Blender extensions listing, 5,000 items (%zu bytes of document, %zu of cache text), %d rounds:\n",
              document.size(), text_size, rounds);
  std::printf("  read the document       %8.2f ms\n", median(t_read) * 1e3);
  std::printf("  sort by lower-cased name%8.2f ms\n", median(t_sort) * 1e3);
  std::printf("  write the cache text    %8.2f ms\n", median(t_write) * 1e3);
  std::printf("  together                %8.2f ms\n", median(t_total) * 1e3);
  std::printf("  read the cache text back%8.2f ms\n", median(t_back) * 1e3);
  std::printf("  Brotli file write (q11) %8.2f ms (once; not part of the goal)\n", t_file[0] * 1e3);
  const double python = python_seconds(document_file, rounds);
  if (python < 0) {
    std::printf("  (python3 could not be run)\n");
  } else {
    const double ratio = python / median(t_total);
    std::printf("  python3 json.loads + sorted(name.lower()) %8.2f ms\n", python * 1e3);
    std::printf("  ratio: %.1f times Python's speed (goal 5): %s\n", ratio, ratio >= 5.0 ? "OK" : "SHORT");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
