// A plugin's file listing and file search through the dispatcher (grant
// check, picked-folder test and the answer's JSON included) against common
// tools on the same generated input, in one run, on a warm cache: the median
// of seven rounds each, the two sides taken in turns (the machine may be
// shared, so single runs are noisy):
//
//   - `plugin_scan_files` of a tree of 100,000 entries (4,000 of them png
//     files, below the 5,000 cap, so the whole tree is walked) against
//     `find <root> -iname '*.png'`;
//   - `plugin_grep_file` of a generated 1 GiB text file holding a tag every
//     64 KiB, for its first 200 matches and for its last 200 (which reads the
//     whole file), against GNU grep's `grep -boa` (the whole file) and
//     `grep -boa -m 200` (the first 200 matching lines).
//
// Prints the median times and the ratios (ours / theirs). Aims: at most
// find's time for the scan, at most grep's time for the search. ORVANDEL_BENCH_SCALE (a divisor, default 1) shrinks both
// inputs for a quick look.

#include <fcntl.h>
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

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace fs = std::filesystem;
namespace json = support::json;

namespace {

constexpr std::size_t kEntries = 100'000;
constexpr std::size_t kPngs = 4'000;
constexpr std::size_t kFileBytes = std::size_t{1} << 30;
constexpr std::size_t kTagEvery = 64 * 1024;

double seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kRounds = 7;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// The median of `kRounds` runs of each, in turns; the side that goes first
/// changes every round.
std::pair<double, double> median_of_rounds(const std::function<bool()>& ours, const std::function<bool()>& theirs) {
  std::vector<double> a;
  std::vector<double> b;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      a.push_back(seconds(ours));
      b.push_back(seconds(theirs));
    } else {
      b.push_back(seconds(theirs));
      a.push_back(seconds(ours));
    }
  }
  return {median(a), median(b)};
}

/// `entries` entries in all: 100 group folders of 10 folders each, files of
/// four kinds in them, `pngs` of them png files in either letter case.
void generate_tree(const fs::path& root, std::size_t entries, std::size_t pngs) {
  std::size_t made = 0;
  std::vector<fs::path> folders;
  for (std::size_t g = 0; g < 100; ++g) {
    const fs::path group = root / fmt::format("group{:03}", g);
    fs::create_directories(group);
    ++made;
    for (std::size_t s = 0; s < 10; ++s) {
      folders.push_back(group / fmt::format("Sub{:02}", s));
      fs::create_directory(folders.back());
      ++made;
    }
  }
  const std::size_t files = entries - made;
  const std::size_t png_every = files / pngs;
  static constexpr const char* others[] = {"cs", "meta", "txt"};
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path& folder = folders[i % folders.size()];
    std::string name;
    if (i % png_every == 0 && i / png_every < pngs) {
      name = fmt::format("image{:06}.{}", i, i % 2 == 0 ? "png" : "PNG");
    } else {
      name = fmt::format("file{:06}.{}", i, others[i % 3]);
    }
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    ::close(fd);
  }
}

/// Lines of lower-case words, a tag "ORV-TAG-<n>" on a line of its own
/// every `kTagEvery` bytes.
std::size_t generate_file(const fs::path& path, std::size_t bytes) {
  std::string block;
  std::uint32_t seed = 12345;
  while (block.size() < kTagEvery) {
    seed = seed * 1103515245 + 12345;
    const std::size_t length = 2 + (seed >> 16) % 9;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245 + 12345;
      block.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    }
    seed = seed * 1103515245 + 12345;
    block.push_back((seed >> 16) % 12 == 0 ? '\n' : ' ');
  }
  block.resize(kTagEvery);
  std::ofstream out(path, std::ios::binary);
  std::size_t tags = 0;
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    std::string chunk = block;
    const std::string tag = fmt::format("\nORV-TAG-{}\n", tags++);
    chunk.replace(chunk.size() / 2, tag.size(), tag);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return out ? tags : 0;
}

}  // namespace

int main() {
  std::size_t scale = 1;
  if (const char* given = std::getenv("ORVANDEL_BENCH_SCALE")) {
    scale = std::max<std::size_t>(1, std::strtoul(given, nullptr, 10));
  }
  char pattern[] = "/var/tmp/orvandel-plugin-search-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path base = pattern;
  const fs::path picked = base / "picked";
  const fs::path tree = picked / "tree";
  const fs::path big = picked / "big.txt";
  generate_tree(tree, kEntries / scale, kPngs / scale);
  const std::size_t tags = generate_file(big, kFileBytes / scale);
  if (tags == 0) return 1;

  const fs::path env = base / "env";
  fs::create_directories(env / "velmoth/plugins/bench");
  std::ofstream(env / "velmoth/plugins/bench/orvandel-plugin.json")
      << R"({"id": "bench", "name": "Bench", "version": "1.0.0", "permissions": ["files:read"]})";
  std::ofstream(env / "velmoth/plugins-state.json")
      << fmt::format(R"({{"bench": {{"enabled": true, "granted": ["files:read"], "folders": [{}]}}}})",
                     json::to_compact(json::Value(picked.string())));

  support::tasks::Pool workers;
  support::tasks::Pool blocking;
  orvandel::shell::FakeShell fake;
  fake.open_window("main");
  (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(env));
  orvandel::commands::Dispatcher dispatcher(workers);
  orvandel::commands::plugins::define_plugin_arms(dispatcher, blocking);
  orvandel::commands::install_command_handler(*fake.app(), dispatcher);

  const auto call = [&](std::string_view command, const std::string& args, std::size_t& count) {
    auto parsed = json::parse(args);
    if (!parsed) return false;
    auto answer = fake.call(std::string(command), std::move(*parsed)).wait();
    if (!answer.ok) {
      std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(command.size()), command.data(), answer.json.c_str());
      return false;
    }
    const json::Value reply = answer.value();
    count = reply.if_array() ? reply.if_array()->size() : 0;
    return true;
  };
  const auto shell = [](const std::string& command) { return [command] { return std::system(command.c_str()) == 0; }; };

  std::size_t listed = 0;
  const std::string scan_args = fmt::format(R"({{"id": "bench", "root": {}, "extensions": ["png"], "maxDepth": 12}})",
                                            json::to_compact(json::Value(tree.string())));
  const auto scan = [&] { return call("plugin_scan_files", scan_args, listed); };
  const auto find = shell(fmt::format("find '{}' -iname '*.png' > /dev/null", tree.string()));

  std::size_t first_found = 0;
  std::size_t last_found = 0;
  const auto grep_args = [&](bool last) {
    return fmt::format(R"({{"id": "bench", "path": {}, "pattern": "ORV-TAG-[0-9]+", "maxMatches": 200, "last": {}}})",
                       json::to_compact(json::Value(big.string())), last ? "true" : "false");
  };
  const std::string first_args = grep_args(false);
  const std::string last_args = grep_args(true);
  const auto first = [&] { return call("plugin_grep_file", first_args, first_found); };
  const auto last = [&] { return call("plugin_grep_file", last_args, last_found); };
  // Into a file: GNU grep stops at its first match when its output is /dev/null.
  const fs::path out = base / "grep.out";
  const auto grep_all = shell(fmt::format("grep -boa -E 'ORV-TAG-[0-9]+' '{}' > '{}'", big.string(), out.string()));
  const auto grep_first =
      shell(fmt::format("grep -boa -m 200 -E 'ORV-TAG-[0-9]+' '{}' > '{}'", big.string(), out.string()));

  // Warm caches for both sides.
  (void)scan();
  (void)find();
  (void)last();
  (void)grep_all();

  const auto [scan_s, find_s] = median_of_rounds(scan, find);
  const auto [last_s, grep_all_s] = median_of_rounds(last, grep_all);
  const auto [first_s, grep_first_s] = median_of_rounds(first, grep_first);

  std::printf("medians of %d interleaved rounds\n", kRounds);
  std::printf("tree: %zu entries, %zu png files; scan listed %zu\n", kEntries / scale, kPngs / scale, listed);
  std::printf(
      "plugin_scan_files:         %8.3f s\nfind -iname '*.png':       %8.3f s\nratio: %.2f (aim: at most 1.0) %s\n\n",
      scan_s, find_s, scan_s / find_s, scan_s <= find_s ? "OK" : "MISSED");
  std::printf("file: %zu MiB, %zu tags; first %zu and last %zu matches kept\n", kFileBytes / scale >> 20, tags,
              first_found, last_found);
  std::printf(
      "plugin_grep_file, last:    %8.3f s\ngrep -boa:                 %8.3f s\nratio: %.2f (aim: at most 1)\n\n",
      last_s, grep_all_s, last_s / grep_all_s);
  std::printf(
      "plugin_grep_file, first:   %8.3f s\ngrep -boa -m 200:          %8.3f s\nratio: %.2f\n"
      "against the whole grep -boa: %.3f\n",
      first_s, grep_first_s, first_s / grep_first_s, first_s / grep_all_s);
  std::error_code ec;
  fs::remove_all(base, ec);
  const bool complete = listed == kPngs / scale && first_found == 200 && last_found == 200;
  if (!complete) std::fprintf(stderr, "the scan or the search missed what was generated\n");
  return complete ? 0 : 1;
}
