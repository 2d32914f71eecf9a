// Extracting a ZIP archive of about 200 MB with our reader, against Info-ZIP
// `unzip -q -o` on the same archive in the same run.
//
// The archive (made once with `zip`, then kept in the temporary folder) mixes
// compressible text and incompressible random data, thousands of small files
// and a few large ones. Each timed run extracts into an empty folder; the
// folder's removal and a sync of the written data lie outside the timing.
// The run ends with both times and their ratio (ours / unzip; target <= 1.0).

#include <support/zip/archive.hpp>
#include <support/testing/xorshift.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using support::zip::ZipArchive;

namespace {

// kArchive is built from this path, so the order of the two definitions must stay.
const fs::path kRoot = fs::temp_directory_path() / "orvandel-zip-bench-2";
const fs::path kArchive = kRoot / "mixed.zip";

using Rng = support::testing::XorShift64;

// Any short write ends the program, so a damaged source tree never reaches the archive. Empty data
// passes the check, as 0 bytes written equals a size of 0; the marker file relies on that.
void write_file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

std::string text(Rng& rng, std::size_t size) {
  static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                      "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
                                      "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey",
                                      "xray", "yankee", "zulu", "asset", "package", "shader", "texture"};
  std::string out;
  // A line takes at most 90 bytes: 8 for the number and colon, nine words of up to 8 letters with
  // a space each, and the line break. The last line can overshoot by less than that, so 128 spare
  // bytes avoid a reallocation.
  out.reserve(size + 128);
  char num[32];
  for (std::size_t line = 0; out.size() < size; ++line) {
    std::snprintf(num, sizeof num, "%07zu:", line);
    out += num;
    for (int i = 0; i < 9; ++i) {
      out += ' ';
      out += words[rng.next() % std::size(words)];
    }
    out += '\n';
  }
  // Cuts the overshoot of the last line, so the file has exactly the size asked for.
  out.resize(size);
  return out;
}

std::string noise(Rng& rng, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng.next();
    // The last block may be shorter than 8 bytes: for a size of 20 the third pass starts at 16 and
    // copies 4.
    std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, size - i));
  }
  return out;
}

void make_archive() {
  // The marker is written last, after zip has succeeded. A run that was interrupted leaves no
  // marker, and the next one starts over instead of using half an archive.
  if (fs::exists(kRoot / "complete")) return;
  std::fprintf(stderr, "creating %s (once)...\n", kArchive.c_str());
  // Clears what such a run left behind; zip would otherwise add to an existing archive rather than
  // make a new one.
  fs::remove_all(kRoot);
  const fs::path src = kRoot / "src";
  Rng rng{0x9e3779b97f4a7c15ull};
  constexpr std::size_t MB = 1 << 20;
  // The large and medium files come to 200 + 120 + 40 + 20 = 380 MB before compression, of which
  // 240 MB is text that shrinks well and 140 MB is noise that hardly does.
  for (int i = 0; i < 2; ++i) write_file(src / "large" / ("log-" + std::to_string(i) + ".txt"), text(rng, 100 * MB));
  for (int i = 0; i < 3; ++i) write_file(src / "large" / ("blob-" + std::to_string(i) + ".bin"), noise(rng, 40 * MB));
  for (int i = 0; i < 40; ++i) write_file(src / "medium" / ("doc-" + std::to_string(i) + ".txt"), text(rng, MB));
  for (int i = 0; i < 20; ++i) write_file(src / "medium" / ("tex-" + std::to_string(i) + ".bin"), noise(rng, MB));
  // The scripts are spread over 30 folders, 100 in each, with sizes from 1024 to 16383 bytes. The
  // binary assets below go into the same folders, with sizes up to 8191 bytes.
  for (int i = 0; i < 3000; ++i) {
    write_file(src / "small" / std::to_string(i % 30) / ("script-" + std::to_string(i) + ".cs"),
               text(rng, 1024 + rng.next() % (15 * 1024)));
  }
  for (int i = 0; i < 1000; ++i) {
    write_file(src / "small" / std::to_string(i % 30) / ("asset-" + std::to_string(i) + ".bin"),
               noise(rng, 1024 + rng.next() % (7 * 1024)));
  }
  // Changing into the source folder first keeps the entry names relative, such as large/log-0.txt,
  // so they can be joined to any destination.
  const std::string cmd = "cd '" + src.string() + "' && zip -q -r '" + kArchive.string() + "' large medium small";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    std::exit(1);
  }
  fs::remove_all(src);
  write_file(kRoot / "complete", "");
}

/// Extracts every entry below `dest` with the reader: folders by their
/// trailing slash, files streamed through the reader into a descriptor. (The
/// archive is our own: the names are not checked for traversal here.)
bool extract(const fs::path& dest) {
  // Opening the archive falls within the timed part, as it does for unzip, which also has to read
  // the directory of the archive on each run.
  auto archive = ZipArchive::open_file(kArchive);
  if (!archive) {
    std::fprintf(stderr, "%s\n", archive.error().to_string().c_str());
    return false;
  }
  // Remembers the folders already made, so that thousands of files in a few dozen folders don't
  // each cost a call to the file system.
  std::unordered_set<std::string> made;
  const auto ensure_dir = [&](const fs::path& dir) {
    if (made.insert(dir.string()).second) fs::create_directories(dir);
  };
  for (const auto& entry : archive->entries()) {
    const fs::path target = dest / *entry.name;
    if (entry.is_dir()) {
      ensure_dir(target);
      continue;
    }
    // Asked for every file, so the extraction doesn't depend on a folder entry coming before the
    // files in it.
    ensure_dir(target.parent_path());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The result is kept and looked at only after the descriptor is closed, so a failed copy
    // doesn't leak it.
    auto copied = archive->copy_entry(entry.index, support::zip::fd_sink(fd));
    ::close(fd);
    if (!copied) {
      std::fprintf(stderr, "%s\n", copied.error().to_string().c_str());
      return false;
    }
  }
  return true;
}

// Filled by the two benchmarks and read by main once both have ended, since the ratio needs the
// times of both.
std::vector<double> ours_seconds;
std::vector<double> unzip_seconds;

// Both extractors go through here and so get the same preparation and the same clock. The callable
// receives the destination folder and returns false on failure, which ends the benchmark without
// recording that run.
template <typename Run>
void timed(benchmark::State& state, const char* folder, std::vector<double>& record, Run run) {
  make_archive();
  const fs::path dest = kRoot / folder;
  for (auto _ : state) {
    // Removing the old output and flushing pending writes before the clock starts keeps the disk
    // work of the previous run from slowing this one.
    fs::remove_all(dest);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    if (!run(dest)) {
      state.SkipWithError("extraction failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With manual timing the library knows only the time handed over here, so the removal and the
    // sync don't count.
    state.SetIterationTime(seconds);
    record.push_back(seconds);
  }
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(kArchive)) / (1 << 20);
  fs::remove_all(dest);
}

void BM_ZipReaderExtract(benchmark::State& state) {
  timed(state, "out-ours", ours_seconds, [](const fs::path& dest) { return extract(dest); });
}

void BM_UnzipExtract(benchmark::State& state) {
  timed(state, "out-unzip", unzip_seconds, [](const fs::path& dest) {
    const std::string cmd = "unzip -q -o '" + kArchive.string() + "' -d '" + dest.string() + "'";
    return std::system(cmd.c_str()) == 0;
  });
}

// The fixed count keeps the library from calling the function again with growing iteration
// numbers, which would add trial runs to the recorded times. One pass leaves three times per
// extractor, and the median is the middle one.
BENCHMARK(BM_UnzipExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZipReaderExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes a copy, so sorting leaves the caller's order alone. For an even count it returns the upper
// of the two middle values: index 2 of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

// Written out instead of using the library's macro, because the comparison can only be printed
// after the benchmarks have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A filter on the command line or a failed extraction can leave one list empty; then there is
  // nothing to compare, and no ratio is printed.
  if (!ours_seconds.empty() && !unzip_seconds.empty()) {
    const double ours = median(ours_seconds);
    const double theirs = median(unzip_seconds);
    std::printf("zip extraction, median of %zu runs: ours %.3f s, unzip %.3f s, ratio %.2f (target <= 1.0)\n",
                ours_seconds.size(), ours, theirs, ours / theirs);
  }
  return 0;
}
