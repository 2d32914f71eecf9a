// JSON layer speed and memory on a synthetic repository document of about
// 20 MB (many packages, each with many version manifests, the shape of the
// repository index files the program downloads and caches).
//
// Runs the Google Benchmark cases for our reader and writers and for
// RapidJSON's DOM (default flags) side by side, then, in the same run, a
// comparison in interleaved rounds (medians) of ours against RapidJSON and
// Python's json module for parse, parse-and-free, the compact and the pretty
// writer (into a reused and into a fresh buffer; Python's dumps always make a
// fresh string), and the memory a parsed document keeps, all as ratios. Targets:
// parse and parse-and-free at least RapidJSON's speed and 5x Python's;
// writers at least RapidJSON's Writer/PrettyWriter; retained memory at most
// 1.5x the document, a few hundred allocations per document.

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/testing/xorshift.hpp>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

// Counting the heap allocations of the program: the bench's own malloc
// forwards to the C library's and counts calls.
extern "C" {
// These are glibc's own entry points. The replacements below must call them, because a call to
// plain malloc would come straight back to the replacement and recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}
namespace {
// Relaxed ordering is enough, since only the total matters and no other data is published through
// it. Nothing resets the counter; retained_by subtracts two readings instead. The constant initial
// value lets it count allocations made before main starts.
std::atomic<std::uint64_t> g_allocations{0};
}
// C++ containers are counted too, because operator new in the usual standard library gets its
// memory from malloc. free is not replaced, as the blocks still belong to glibc's allocator.
extern "C" void* malloc(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t m) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, m);
}
// Counts one call whether the block grows in place or moves, so a buffer that grows in steps adds
// one for each step.
extern "C" void* realloc(void* p, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}

namespace json = support::json;

namespace {

using Rng = support::testing::XorShift64;

constexpr const char* kWords[] = {"avatar", "shader", "toolkit", "world",   "physics", "bones",  "material",
                                  "viroze", "editor", "runtime", "network", "audio",   "camera", "particle",
                                  "ui",     "layout", "texture", "mesh",    "anim",    "sdk"};

// Each draw moves the shared generator on, so adding or removing one changes everything generated
// after it.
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
  // This text makes both sides work: quotes, a newline and backslashes need escapes in JSON, while
  // the curly quotes and the last characters are multi-byte UTF-8. Four backslashes in this source
  // are two in the string and four again in the JSON text.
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
  // The count is drawn once, in the initialiser; in the condition it would be drawn again on every
  // pass. The same name d keys both objects, so the two lists name the same packages.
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
  // The last three fields cover different number kinds: an integer below a million, a fraction
  // from 0.05 to 4.95 in steps of 0.1, and an integer from -999 to 0.
  m.insert("downloads", json::Value(rng.next() % 1000000));
  m.insert("rating", json::Value(static_cast<double>(rng.below(50)) / 10.0 + 0.05));
  // The cast comes before the minus sign because negating an unsigned value would wrap to a huge
  // positive one.
  m.insert("size", json::Value(-static_cast<std::int64_t>(rng.below(1000))));
  return json::Value(std::move(m));
}

// Adds whole packages until the estimated size reaches the target, then wraps them in a repository
// object and returns it as text. The check runs only between packages, so the estimate can pass
// the target by at most one package: 39 versions, or 50,700 bytes.
std::string make_document(std::size_t target_bytes) {
  Rng rng;
  json::Object packages;
  std::size_t approx = 0;
  for (std::size_t p = 0; approx < target_bytes; ++p) {
    // The running index keeps package names distinct although the words repeat.
    std::string name = "com.vendor." + word(rng) + "." + std::to_string(p);
    json::Object versions;
    for (std::size_t v = 0, n = 10 + rng.below(30); v < n; ++v) {
      // The first two parts come from v, so versions within a package differ whatever the random
      // last part is: v = 23 gives "2.3." and a digit from 0 to 4.
      std::string version = std::to_string(v / 10) + "." + std::to_string(v % 10) + "." + std::to_string(rng.below(5));
      if (rng.below(4) == 0) version += "-beta." + std::to_string(rng.below(9));
      versions.insert(version, manifest(rng, name, version));
      // A flat guess for each manifest, which avoids serialising just to measure. At 16 MiB it
      // takes 12,906 manifests to reach the target.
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
  // The text is indented, so the parse cases also pay for stepping over white space.
  return json::to_pretty(json::Value(std::move(repo)));
}

// Built on the first call and then shared, so every case reads the same bytes. main calls it
// before the benchmarks start, which keeps the generation out of their timings.
const std::string& document() {
  static const std::string doc = make_document(16u << 20);  // about 20 MB of text
  return doc;
}

// The tree that write_ours serialises, parsed once and kept until the program ends. The
// dereference relies on the generated document being valid JSON.
const json::Value& parsed() {
  static const json::Value v = *json::parse(document());
  return v;
}

// RapidJSON's counterpart to parsed(), for write_rapid. Parse copies the strings into the
// document's own allocator, so the shared text stays unchanged.
rapidjson::Document& rapid_parsed() {
  static rapidjson::Document d = [] {
    rapidjson::Document doc;
    doc.Parse(document().data(), document().size());
    return doc;
  }();
  return d;
}

// ------------------------------------------------------------------ parse

// Parsing into the value model; the value is freed outside the timing.
void BM_Parse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = json::parse(doc);
    // Keeps the compiler from dropping work whose result nobody reads.
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    // Assigning an empty value frees the parsed tree while the clock is stopped. Otherwise v would
    // be destroyed at the end of the loop body, with the clock running again.
    v = json::Value();
    state.ResumeTiming();
  }
  // The rate is in bytes of input text, so it compares directly with the other parse cases.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // On the heap so that the delete can sit between the pause and the resume; a local document
    // would be destroyed after timing had resumed.
    auto* d = new rapidjson::Document();
    d->Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    delete d;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Parsing and freeing the value, as a caller pays for both in the end.
void BM_ParseAndFree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // v is destroyed at the closing brace with the clock running, which is the whole difference
    // from BM_Parse.
    auto v = json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseAndFree)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RapidJsonParseAndFree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonParseAndFree)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Goes over the same bytes with the Reader directly instead of json::parse, so its time can be set
// against BM_Parse.
void BM_Skip(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    json::Reader r(doc);
    auto s = r.skip_value();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Skip)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---------------------------------------------------------------- writers

void write_ours(std::string& out, bool pretty) {
  // Clearing a string keeps its capacity in practice, so a reused one pays for growth only at
  // first, while a fresh one pays on every call. The callers choose the case by the string they
  // pass.
  out.clear();
  json::Writer(out, pretty ? json::pretty_formatter : json::compact_formatter).value(parsed());
}

void write_rapid(rapidjson::StringBuffer& out, bool pretty) {
  // Like the string above, the buffer keeps its memory when cleared, so reuse means the same for
  // both libraries.
  out.Clear();
  if (pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(out);
    // RapidJSON indents by four spaces by default; two matches the indent=2 of the Python dump.
    w.SetIndent(' ', 2);
    rapid_parsed().Accept(w);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    rapid_parsed().Accept(w);
  }
}

// state.range(0): 1 = pretty, 0 = compact; state.range(1): 1 = reused buffer.
void BM_Write(benchmark::State& state) {
  const bool pretty = state.range(0) != 0;
  std::string reused;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (state.range(1)) {
      write_ours(reused, pretty);
      bytes = reused.size();
      benchmark::DoNotOptimize(reused.data());
    } else {
      std::string out;
      write_ours(out, pretty);
      bytes = out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Here the rate is in bytes written, unlike the parse cases. The size from the last pass serves
  // for all of them, since the value never changes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// Gives four cases, every mix of pretty or compact with reused or fresh; the first list feeds
// range(0).
BENCHMARK(BM_Write)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"pretty", "reused"})->Unit(benchmark::kMillisecond);

void BM_RapidJsonWrite(benchmark::State& state) {
  const bool pretty = state.range(0) != 0;
  rapidjson::StringBuffer reused;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Built in the reused mode as well, but a StringBuffer allocates only when first written to,
    // so the idle one costs next to nothing. In the fresh mode its release falls inside the
    // timing.
    rapidjson::StringBuffer fresh;
    rapidjson::StringBuffer& out = state.range(1) ? reused : fresh;
    write_rapid(out, pretty);
    bytes = out.GetSize();
    benchmark::DoNotOptimize(out.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RapidJsonWrite)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"pretty", "reused"})
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------- comparison

double seconds_of(auto&& f) {
  // The steady clock never jumps when the system time is adjusted, so a difference cannot come out
  // negative.
  auto t0 = std::chrono::steady_clock::now();
  f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. With 11 samples it returns index
// 5, the sixth smallest. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Python's medians for the same steps, measured inside Python: parse, parse
// and free, compact dump, pretty dump (seconds, space separated).
std::vector<double> python_seconds(const std::filesystem::path& file, int rounds) {
  // The script sits in single quotes for the shell, so the Python text may use only double quotes,
  // and the file path must not hold a single quote either. Starting Python and reading the file
  // happen outside its timers. ensure_ascii=False writes non-ASCII text as it is, and the
  // separators drop the spaces Python would add.
  std::string cmd =
      "python3 -c 'import json, sys, time, statistics\n"
      "data = open(sys.argv[1], \"rb\").read()\n"
      "n = int(sys.argv[2]); p = []; pf = []; c = []; q = []\n"
      "for _ in range(n):\n"
      "    t = time.perf_counter(); v = json.loads(data); p.append(time.perf_counter() - t)\n"
      "    t = time.perf_counter(); json.dumps(v, ensure_ascii=False, separators=(\",\", \":\")); c.append(time.perf_counter() - t)\n"
      "    t = time.perf_counter(); json.dumps(v, ensure_ascii=False, indent=2); q.append(time.perf_counter() - t)\n"
      "    del v\n"
      "    t = time.perf_counter(); v = json.loads(data); del v; pf.append(time.perf_counter() - t)\n"
      "print(statistics.median(p), statistics.median(pf), statistics.median(c), statistics.median(q))' '" +
      file.string() + "' " + std::to_string(rounds);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[256] = {0};
  bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  // pclose waits for the command and gives its status, which is not zero when python3 is missing
  // or the script fails. The caller then gets an empty list, meaning no Python figures.
  int status = pclose(p);
  if (!ok || status != 0) return {};
  std::vector<double> out;
  char* at = buf;
  // strtod skips leading space and moves at past the number it read, so four calls walk the line.
  // The order is parse, parse and free, compact, pretty, which are the indices that row uses.
  for (int i = 0; i < 4; ++i) out.push_back(std::strtod(at, &at));
  return out;
}

// bytes is what is still held after the parse, while allocations counts every call made during it,
// including blocks already freed by then.
struct Memory {
  std::size_t bytes = 0;
  std::uint64_t allocations = 0;
};

template <class Parse>
Memory retained_by(Parse&& parse) {
  malloc_trim(0);
  const std::size_t before = mallinfo2().uordblks;
  const std::uint64_t calls = g_allocations.load();
  // The result must stay alive until both readings below are taken, or its memory would already be
  // gone from the count.
  auto held = parse();
  Memory m{mallinfo2().uordblks - before, g_allocations.load() - calls};
  benchmark::DoNotOptimize(held);
  return m;
}

// Each round runs every contender once, so a slow drift in machine speed touches all of them alike
// and the medians stay comparable.
void compare() {
  const std::string& doc = document();
  const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
  constexpr int kRounds = 11;
  std::vector<double> ours_parse, rapid_parse, ours_free, rapid_free;
  std::vector<double> ours_compact, rapid_compact, ours_pretty, rapid_pretty;
  std::vector<double> ours_compact_fresh, rapid_compact_fresh, ours_pretty_fresh, rapid_pretty_fresh;
  std::string out;
  rapidjson::StringBuffer rout;
  for (int round = 0; round < kRounds; ++round) {
    {
      // v lives outside the timed lambda, so the tree is freed after the clock has stopped.
      json::Value v;
      ours_parse.push_back(seconds_of([&] { v = *json::parse(doc); }));
    }
    {
      auto* d = new rapidjson::Document();
      rapid_parse.push_back(seconds_of([&] { d->Parse(doc.data(), doc.size()); }));
      delete d;
    }
    // Here the value lives inside the lambda, so freeing it is part of the time.
    ours_free.push_back(seconds_of([&] {
      auto v = json::parse(doc);
      benchmark::DoNotOptimize(v);
    }));
    rapid_free.push_back(seconds_of([&] {
      rapidjson::Document d;
      d.Parse(doc.data(), doc.size());
      benchmark::DoNotOptimize(d);
    }));
    // out and rout serve both styles and all rounds. Growth therefore falls in the early writes,
    // and the median keeps it out of the reported figure.
    ours_compact.push_back(seconds_of([&] { write_ours(out, false); }));
    rapid_compact.push_back(seconds_of([&] { write_rapid(rout, false); }));
    ours_pretty.push_back(seconds_of([&] { write_ours(out, true); }));
    rapid_pretty.push_back(seconds_of([&] { write_rapid(rout, true); }));
    // Into a fresh string or buffer each time, freed inside the timing.
    for (const bool pretty : {false, true}) {
      (pretty ? ours_pretty_fresh : ours_compact_fresh).push_back(seconds_of([&] {
        std::string fresh;
        write_ours(fresh, pretty);
        benchmark::DoNotOptimize(fresh.data());
      }));
      (pretty ? rapid_pretty_fresh : rapid_compact_fresh).push_back(seconds_of([&] {
        rapidjson::StringBuffer fresh;
        write_rapid(fresh, pretty);
        benchmark::DoNotOptimize(fresh.GetString());
      }));
    }
  }
  // The process id keeps two runs at the same time from sharing a file.
  auto file = std::filesystem::temp_directory_path() / ("orvandel-json-bench-" + std::to_string(getpid()) + ".json");
  {
    // The enclosing block closes the stream, so all the text is on disk before Python opens it.
    std::ofstream f(file, std::ios::binary);
    f << doc;
  }
  // Python runs its own five rounds after the others, not interleaved with them.
  const std::vector<double> py = python_seconds(file, 5);
  std::filesystem::remove(file);

  const Memory ours_mem = retained_by([&] { return json::parse(doc); });
  // The document is held by pointer so that it can leave the lambda without being moved; its own
  // object is counted along with its contents.
  const Memory rapid_mem = retained_by([&] {
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse(doc.data(), doc.size());
    return d;
  });

  std::printf("\nSynthetic repository document: %.1f MB, medians of %d interleaved rounds\n", mb, kRounds);
  std::printf("%-16s %10s %10s %10s %12s %12s\n", "", "ours ms", "rapid ms", "python ms", "vs rapid", "vs python");
  // Ratios are the other's time over ours, so above 1 means ours is faster: 50 ms against
  // RapidJSON's 60 ms gives 1.20x and meets a target of 1.0. Without Python figures the Python
  // ratio prints as 0 and its target is waived.
  auto row = [&](const char* name, double ours, double rapid, int py_index, double target_rapid, double target_py) {
    const double python = py.empty() ? 0 : py[static_cast<std::size_t>(py_index)];
    const double r = rapid / ours;
    std::printf("%-16s %10.1f %10.1f %10.1f %11.2fx %11.2fx  %s\n", name, ours * 1e3, rapid * 1e3, python * 1e3, r,
                python > 0 ? python / ours : 0.0,
                (r >= target_rapid && (python <= 0 || python / ours >= target_py)) ? "OK" : "BELOW TARGET");
  };
  row("parse", median(ours_parse), median(rapid_parse), 0, 1.0, 5.0);
  row("parse and free", median(ours_free), median(rapid_free), 1, 1.0, 5.0);
  // A Python target of 0.0 is met by any time, so the writer rows are judged against RapidJSON
  // alone. The reused and fresh rows share one Python figure.
  row("compact reused", median(ours_compact), median(rapid_compact), 2, 1.0, 0.0);
  row("compact fresh", median(ours_compact_fresh), median(rapid_compact_fresh), 2, 1.0, 0.0);
  row("pretty reused", median(ours_pretty), median(rapid_pretty), 3, 1.0, 0.0);
  row("pretty fresh", median(ours_pretty_fresh), median(rapid_pretty_fresh), 3, 1.0, 0.0);
  if (py.empty()) std::printf("  (python3 json could not be timed: is python3 installed?)\n");
  const double doc_bytes = static_cast<double>(doc.size());
  // The verdict looks only at our ratio of retained bytes to text size; the allocation counts are
  // printed but not judged.
  std::printf("retained memory  ours %.2fx the document (%llu allocations), rapidjson %.2fx (%llu allocations)  %s\n",
              static_cast<double>(ours_mem.bytes) / doc_bytes, static_cast<unsigned long long>(ours_mem.allocations),
              static_cast<double>(rapid_mem.bytes) / doc_bytes,
              static_cast<unsigned long long>(rapid_mem.allocations),
              static_cast<double>(ours_mem.bytes) / doc_bytes <= 1.5 ? "OK" : "ABOVE TARGET");
}

}  // namespace

// Unknown flags end the run before the costly generation. compare runs after the registered cases
// whatever filter was given, and a missed target shows only in the printed text, not in the exit
// code.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Generating the synthetic document...\n");
  std::printf("%zu bytes\n", document().size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare();
  return 0;
}
