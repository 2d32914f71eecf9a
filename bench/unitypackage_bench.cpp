// Importing a `.unitypackage` of 5,000 assets and about 200 MB into an empty
// project, and listing it, against GNU tar (`tar -xzf`, `tar -tzf`) and
// libarchive's `bsdtar -xf` on the same file in the same run.
//
// The package (made once with our tar and gzip writers, then kept in the
// temporary folder) mixes compressible text and incompressible data, many
// small assets and a few large ones, and folder assets. Each timed run
// starts from an empty folder; its removal and a sync of the written data lie
// outside the timing. The tools unpack the archive's own layout (one folder
// per asset id), which is the same amount of data written. The run ends with
// the medians and the ratios (ours / theirs; target <= 1.0 for the import
// against `tar -xzf`).

#include <orvandel/templates/unitypackage.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tar/writer.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/xorshift.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

// The fixed name lets a later run find the package again. It must stay above `kPackage`, which is
// built from it during start-up in order of declaration.
const fs::path kRoot = fs::temp_directory_path() / "orvandel-unitypackage-bench-1";
const fs::path kPackage = kRoot / "bench.unitypackage";

using Rng = support::testing::XorShift64;

// Adds whole words until the size is reached, then cuts the last one. The 64 spare bytes reserved
// cover that overshoot, so the string does not have to grow again.
std::string text(Rng& rng, std::size_t size) {
  static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                      "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
                                      "shader", "texture", "material", "prefab", "mesh", "animator", "scene"};
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    out += words[rng.next() % std::size(words)];
    out += (rng.next() % 12 == 0) ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

// Eight bytes per draw; the min shortens the last copy, so a size of 13 is filled as 8 and then 5
// bytes.
std::string noise(Rng& rng, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng.next();
    std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, size - i));
  }
  return out;
}

// Only a view: the string must outlive its use.
std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The "complete" marker is written last, so an interrupted run leaves none and the next one clears
// the folder and starts over. Once it exists, nothing here runs again: after a change to the
// contents, the old folder must be removed or `kRoot` renamed, or the old package is still
// measured.
void make_package() {
  if (fs::exists(kRoot / "complete")) return;
  std::fprintf(stderr, "creating %s (once)...\n", kPackage.c_str());
  fs::remove_all(kRoot);
  fs::create_directories(kRoot);
  const int fd = ::open(kPackage.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create the package");
  support::tar::GzipWriter gzip(support::tar::fd_sink(fd), 6);
  support::tar::TarWriter tar(gzip.as_sink());
  // The fixed seed makes the generated contents the same each time the package is built.
  Rng rng{0x9e3779b97f4a7c15ull};
  constexpr std::size_t MB = 1 << 20;
  int next_id = 0;
  const auto add = [&](const std::string& pathname, const std::string* content) {
    // Multiplying the running number by a constant spreads the ids while keeping them distinct,
    // and the format pads them to 32 hex digits.
    const std::string id = fmt::format("{:032x}", ++next_id * 0x9e3779b1ull);
    bool ok = tar.add_file(id + "/pathname", bytes_of(pathname)).has_value();
    // A null `content` marks a folder asset, which gets a pathname and a meta file but no asset
    // entry.
    if (content != nullptr) ok = ok && tar.add_file(id + "/asset", bytes_of(*content)).has_value();
    const std::string meta = fmt::format("fileFormatVersion: 2\nguid: {}\n{}", id, text(rng, 200));
    ok = ok && tar.add_file(id + "/asset.meta", bytes_of(meta)).has_value();
    if (!ok) fail("writing the package failed");
  };
  constexpr int folders = 50;
  for (int f = 0; f < folders; ++f) add(fmt::format("Assets/Bench/Folder{}", f), nullptr);
  // 20 large assets of 4 MB (80 MB), then 4,930 small ones averaging 24 KB (about 120 MB).
  for (int i = 0; i < 20; ++i) {
    // Ten of each kind: even numbers compress well, odd ones hardly at all.
    const std::string content = i % 2 == 0 ? text(rng, 4 * MB) : noise(rng, 4 * MB);
    add(fmt::format("Assets/Bench/Large/blob-{}.bin", i), &content);
  }
  for (int i = 0; i < 5000 - folders - 20; ++i) {
    // Sizes run from 1,024 to 48,127 bytes, since the remainder is at most 47,103.
    const std::size_t size = 1024 + rng.next() % (46 * 1024);
    const std::string content = i % 4 == 0 ? noise(rng, size) : text(rng, size);
    add(fmt::format("Assets/Bench/Folder{}/asset-{}.{}", i % folders, i, i % 4 == 0 ? "png" : "cs"), &content);
  }
  // The tar must be finished first, because its closing blocks still pass through the gzip writer,
  // and both must be done before the descriptor is closed.
  if (!tar.finish() || !gzip.finish()) fail("finishing the package failed");
  ::close(fd);
  std::FILE* done = std::fopen((kRoot / "complete").c_str(), "w");
  if (done != nullptr) std::fclose(done);
}

support::tasks::Pool& blocking_pool() {
  // Built on the first call and then shared, so its creation falls inside the first timed run of
  // ours.
  static support::tasks::Pool pool({.name = "blocking", .max_threads = 8});
  return pool;
}

// `project` is used only when importing; listing passes no destination. Opening the package is
// part of the timed work.
bool run_ours(const fs::path& project, bool import) {
  auto source = support::tar::open_file_source(kPackage);
  if (!source) fail(source.error().to_string());
  support::tar::BufferedReader reader(std::move(*source), orvandel::templates::unitypackage_read_buffer);
  auto result = import ? orvandel::templates::import_unitypackages(blocking_pool(), project, reader, std::nullopt)
                       : orvandel::templates::extract_unitypackage(blocking_pool(), std::nullopt, std::nullopt,
                                                                   reader, std::nullopt);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    return false;
  }
  // The 50 folder assets are not in the result, so a full run gives 4,950.
  if (result->size() != 5000 - 50) {
    std::fprintf(stderr, "%zu assets\n", result->size());
    return false;
  }
  return true;
}

bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Filled by `timed` and read by `main` once the benchmarks have ended.
std::vector<double> import_seconds, list_seconds, tar_x_seconds, tar_t_seconds, bsdtar_seconds;

// Runs one benchmark on a folder of its own under `kRoot`. The package is made before the loop, so
// building it is never timed.
template <typename Run>
void timed(benchmark::State& state, const char* folder, std::vector<double>& record, Run run) {
  make_package();
  const fs::path dest = kRoot / folder;
  for (auto _ : state) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    // A failed run leaves the loop before its time is recorded, so it cannot enter the medians.
    if (!run(dest)) {
      state.SkipWithError("run failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Hands over the time measured here; it counts because each benchmark is registered with
    // UseManualTime.
    state.SetIterationTime(seconds);
    record.push_back(seconds);
  }
  state.counters["package_MB"] = static_cast<double>(fs::file_size(kPackage)) / (1 << 20);
  fs::remove_all(dest);
}

void BM_TarExtract(benchmark::State& state) {
  timed(state, "out-tar", tar_x_seconds,
        [](const fs::path& dest) { return run_shell("tar -xzf '" + kPackage.string() + "' -C '" + dest.string() + "'"); });
}
void BM_BsdtarExtract(benchmark::State& state) {
  timed(state, "out-bsdtar", bsdtar_seconds,
        [](const fs::path& dest) { return run_shell("bsdtar -xf '" + kPackage.string() + "' -C '" + dest.string() + "'"); });
}
void BM_Import(benchmark::State& state) {
  timed(state, "out-ours", import_seconds, [](const fs::path& dest) { return run_ours(dest, true); });
}
void BM_TarList(benchmark::State& state) {
  timed(state, "out-tar-list", tar_t_seconds,
        [](const fs::path&) { return run_shell("tar -tzf '" + kPackage.string() + "' > /dev/null"); });
}
void BM_List(benchmark::State& state) {
  timed(state, "out-list", list_seconds, [](const fs::path& dest) { return run_ours(dest, false); });
}

// Three iterations give three recorded times, so the median is the middle one.
BENCHMARK(BM_TarExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BsdtarExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TarList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_List)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes a copy because it sorts. With an even number of values it returns the upper of the middle
// two, not their average.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ratio = [](const char* what, const std::vector<double>& ours, const char* tool,
                        const std::vector<double>& theirs) {
    // A benchmark that was filtered out or failed at once has no times; its comparison is left
    // out, which also avoids dividing by a median of 0.
    if (ours.empty() || theirs.empty()) return;
    std::printf("%s, medians: ours %.3f s, %s %.3f s, ratio %.2f\n", what, median(ours), tool, median(theirs),
                median(ours) / median(theirs));
  };
  ratio("import", import_seconds, "tar -xzf", tar_x_seconds);
  ratio("import", import_seconds, "bsdtar -xf", bsdtar_seconds);
  ratio("listing", list_seconds, "tar -tzf", tar_t_seconds);
  std::printf("target: import / tar -xzf <= 1.0\n");
  // The target is only printed; the exit code does not depend on the ratios.
  return 0;
}
