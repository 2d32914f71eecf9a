// JSON layer speed on a synthetic repository document of about 20 MB (many
// packages, each with many version manifests, the shape of the repository
// index files the program downloads and caches).
//
// Runs the Google Benchmark cases for our parse and our writers, then, in
// the same run, times our parse against Python's built-in json module on the
// same file (best of several runs each, Python timed inside the interpreter
// so that its start-up is not counted) and prints both figures and the
// ratio. The target is a ratio of at least 3.

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

namespace json = support::json;

namespace {

struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

constexpr const char* kWords[] = {"avatar", "shader", "toolkit", "world",   "physics", "bones",  "material",
                                  "viroze", "editor", "runtime", "network", "audio",   "camera", "particle",
                                  "ui",     "layout", "texture", "mesh",    "anim",    "sdk"};

std::string word(Rng& rng) { return kWords[rng.below(std::size(kWords))]; }

std::string hex(Rng& rng, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(digits[rng.below(16)]);
  return s;
}

// One version manifest, about 1.3 KB of text.
json::Value manifest(Rng& rng, const std::string& name, const std::string& version) {
  json::Object m;
  m.insert("name", json::Value(name));
  m.insert("displayName", json::Value("The " + word(rng) + " " + word(rng) + " package"));
  m.insert("version", json::Value(version));
  m.insert("unity", json::Value("2022.3"));
  m.insert("description",
           json::Value("A " + word(rng) + " for " + word(rng) + " creators: \xE2\x80\x9C" + word(rng) +
                       "\xE2\x80\x9D with \"quoted\" parts,\nseveral lines and a path C:\\\\Users\\\\" + word(rng) +
                       ". Works with " + word(rng) + " and " + word(rng) + " \xE6\x97\xA5\xE6\x9C\xAC."));
  m.insert("url", json::Value("https://packages.example.com/" + name + "/" + name + "-" + version + ".zip"));
  m.insert("zipSHA256", json::Value(hex(rng, 64)));
  json::Object author;
  author.insert("name", json::Value(word(rng) + " " + word(rng)));
  author.insert("email", json::Value(word(rng) + "@example.com"));
  author.insert("url", json::Value("https://" + word(rng) + ".example.com"));
  m.insert("author", json::Value(std::move(author)));
  json::Object deps;
  json::Object vpm;
  for (std::size_t i = 0, n = 1 + rng.below(4); i < n; ++i) {
    std::string d = "com.vendor." + word(rng) + std::to_string(rng.below(100));
    deps.insert(d, json::Value(std::to_string(rng.below(5)) + "." + std::to_string(rng.below(10)) + ".0"));
    vpm.insert(d, json::Value(">=" + std::to_string(rng.below(5)) + ".0.0"));
  }
  m.insert("dependencies", json::Value(std::move(deps)));
  m.insert("vpmDependencies", json::Value(std::move(vpm)));
  json::Object legacy;
  legacy.insert("Assets\\\\" + word(rng), json::Value(hex(rng, 32)));
  legacy.insert("Assets/" + word(rng) + "/" + word(rng), json::Value(nullptr));
  m.insert("legacyFolders", json::Value(std::move(legacy)));
  json::Array keywords;
  for (std::size_t i = 0, n = 2 + rng.below(5); i < n; ++i) keywords.emplace_back(word(rng));
  m.insert("keywords", json::Value(std::move(keywords)));
  m.insert("license", json::Value("MIT"));
  m.insert("changelogUrl", json::Value("https://example.com/" + name + "/changelog"));
  json::Object velmoth;
  velmoth.insert("yanked", json::Value(rng.below(20) == 0));
  velmoth.insert("aliases", json::Value(json::Array{json::Value(word(rng))}));
  m.insert("velmoth", json::Value(std::move(velmoth)));
  m.insert("downloads", json::Value(rng.next() % 1000000));
  m.insert("rating", json::Value(static_cast<double>(rng.below(50)) / 10.0 + 0.05));
  m.insert("size", json::Value(-static_cast<std::int64_t>(rng.below(1000))));
  return json::Value(std::move(m));
}

std::string make_document(std::size_t target_bytes) {
  Rng rng;
  json::Object packages;
  std::size_t approx = 0;
  for (std::size_t p = 0; approx < target_bytes; ++p) {
    std::string name = "com.vendor." + word(rng) + "." + std::to_string(p);
    json::Object versions;
    for (std::size_t v = 0, n = 10 + rng.below(30); v < n; ++v) {
      std::string version = std::to_string(v / 10) + "." + std::to_string(v % 10) + "." + std::to_string(rng.below(5));
      if (rng.below(4) == 0) version += "-beta." + std::to_string(rng.below(9));
      versions.insert(version, manifest(rng, name, version));
      approx += 1300;
    }
    json::Object package;
    package.insert("versions", json::Value(std::move(versions)));
    packages.insert(name, json::Value(std::move(package)));
  }
  json::Object repo;
  repo.insert("name", json::Value("Synthetic repository"));
  repo.insert("id", json::Value("com.example.synthetic"));
  repo.insert("url", json::Value("https://packages.example.com/index.json"));
  repo.insert("author", json::Value("bench"));
  repo.insert("packages", json::Value(std::move(packages)));
  return json::to_pretty(json::Value(std::move(repo)));
}

const std::string& document() {
  static const std::string doc = make_document(16u << 20);  // about 20 MB of text
  return doc;
}

const json::Value& parsed() {
  static const json::Value v = *json::parse(document());
  return v;
}

// Parsing into the value model; the value is freed outside the timing.
void BM_Parse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = json::parse(doc);
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    v = json::Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Parsing and freeing the value, as a caller pays for both in the end.
void BM_ParseAndFree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseAndFree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Skip(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    json::Reader r(doc);
    auto s = r.skip_value();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Skip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WritePretty(benchmark::State& state) {
  const json::Value& v = parsed();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::to_pretty(v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteCompact(benchmark::State& state) {
  const json::Value& v = parsed();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::to_compact(v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double best_parse_seconds(const std::string& doc, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto v = json::parse(doc);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(v);
    if (!v) {
      std::fprintf(stderr, "parse failed: %s\n", v.error().to_string().c_str());
      return -1;
    }
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// Python's best time for json.loads of the file, measured inside Python.
double python_parse_seconds(const std::filesystem::path& file, int runs) {
  std::string cmd =
      "python3 -c 'import json, sys, time\n"
      "data = open(sys.argv[1], \"rb\").read()\n"
      "best = 1e9\n"
      "for _ in range(int(sys.argv[2])):\n"
      "    t = time.perf_counter(); json.loads(data); best = min(best, time.perf_counter() - t)\n"
      "print(best)' '" +
      file.string() + "' " + std::to_string(runs);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[64] = {0};
  bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  int status = pclose(p);
  if (!ok || status != 0) return -1;
  return std::strtod(buf, nullptr);
}

void compare_with_python() {
  const std::string& doc = document();
  auto file = std::filesystem::temp_directory_path() / ("orvandel-json-bench-" + std::to_string(getpid()) + ".json");
  {
    std::ofstream out(file, std::ios::binary);
    out << doc;
  }
  const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
  const double ours = best_parse_seconds(doc, 5);
  const double python = python_parse_seconds(file, 5);
  std::filesystem::remove(file);
  std::printf("\nSynthetic repository document: %.1f MB\n", mb);
  std::printf("  ours   (support::json::parse): %8.1f ms  %7.1f MB/s\n", ours * 1e3, mb / ours);
  if (python <= 0) {
    std::printf("  python3 json.loads: could not be timed (is python3 installed?)\n");
    return;
  }
  std::printf("  python (json.loads)          : %8.1f ms  %7.1f MB/s\n", python * 1e3, mb / python);
  const double ratio = python / ours;
  std::printf("  ratio (python time / our time): %.2fx  (target: at least 3x) %s\n", ratio,
              ratio >= 3.0 ? "OK" : "BELOW TARGET");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Generating the synthetic document...\n");
  std::printf("%zu bytes\n", document().size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_python();
  return 0;
}
