// The copy of a legacy template folder into a new project against `cp -r`
// of the same tree, in one run: a generated template of 20,000 small files
// and 1 GB in all (spread over 200 folders), best of three runs each, taken
// in turns, with dirty pages written out before every run.
//
// Prints both times and their ratio (our time / `cp -r`'s). Aim: within 1.2
// times `cp -r`. ORVANDEL_BENCH_SCALE (a divisor, default 1) shrinks the
// tree for a quick look.

#include <unistd.h>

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

#include <orvandel/templates/legacy_copy.hpp>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFiles = 20'000;
constexpr std::size_t kFolders = 200;
constexpr std::uint64_t kTotalBytes = 1ULL << 30;

double seconds(const std::function<bool()>& run) {
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::size_t scale = 1;
  if (const char* given = std::getenv("ORVANDEL_BENCH_SCALE")) {
    scale = std::max<std::size_t>(1, std::strtoul(given, nullptr, 10));
  }
  const std::size_t files = kFiles / scale;
  const std::size_t file_size = static_cast<std::size_t>(kTotalBytes / kFiles);

  char pattern[] = "/var/tmp/orvandel-template-copy-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path source = root / "Templates" / "Big";
  std::string content(file_size, 'x');
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = source / "Assets" / fmt::format("f{:03}", i % kFolders);
    fs::create_directories(folder);
    content[0] = static_cast<char>('a' + i % 26);
    std::ofstream(folder / fmt::format("asset{:05}.bin", i), std::ios::binary) << content;
  }

  double ours = 1e9;
  double tool = 1e9;
  for (int round = 0; round < 3; ++round) {
    const fs::path a = root / fmt::format("ours{}", round);
    const fs::path b = root / fmt::format("cp{}", round);
    fs::create_directories(a);
    ours = std::min(ours, seconds([&] { return orvandel::templates::copy_legacy_template(source, a).has_value(); }));
    tool = std::min(tool, seconds([&] {
                      const std::string command = fmt::format("cp -r '{}' '{}'", source.string(), b.string());
                      return std::system(command.c_str()) == 0;
                    }));
    fs::remove_all(a);
    fs::remove_all(b);
  }
  std::printf("legacy template copy, %zu files of %zu bytes: ours %.3f s, cp -r %.3f s, ratio %.2f\n", files, file_size,
              ours, tool, ours / tool);
  fs::remove_all(root);
  return 0;
}
