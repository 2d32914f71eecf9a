// Matching one range against 100,000 versions, and sorting those versions.
// Reports nanoseconds per match and per version comparison.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/version.hpp>
#include <support/testing/xorshift.hpp>

using namespace velmoth_vpm::version;

namespace {

constexpr std::size_t kVersions = 100'000;

// A fixed mix of releases, prereleases and build metadata, the same every run.
const std::vector<Version>& versions() {
  // Built once, on the first call, then shared by the benchmarks. Callers make that call before
  // their timed part or while the timer is paused, so the parsing isn't measured.
  static const std::vector<Version> all = [] {
    const char* const prereleases[] = {"alpha", "alpha.1", "beta.2", "beta.11", "rc.1", "0", "pre-3"};
    std::vector<Version> out;
    out.reserve(kVersions);
    support::testing::XorShift64 rng{0x2545F4914F6CDD1Dull};
    const auto next = [&rng] { return rng.next(); };
    while (out.size() < kVersions) {
      const std::uint64_t r = next();
      // Each number is cut from other bits of one draw: major 0 to 7, minor 0 to 19, patch 0 to
      // 39. That gives only 8 * 20 * 40 = 6400 combinations, so the list holds many equal
      // versions, which the sort meets too.
      std::string text = fmt::format("{}.{}.{}", r % 8, (r >> 8) % 20, (r >> 16) % 40);
      if ((r >> 24) % 4 == 0) text += fmt::format("-{}", prereleases[(r >> 28) % std::size(prereleases)]);
      if ((r >> 32) % 16 == 0) text += "+build.7";
      out.push_back(*Version::parse(text));
    }
    return out;
  }();
  return all;
}

// The range is parsed before the loop, so only matching is timed. The count restarts in each pass
// and the counter shows the matches of one pass, whatever the number of iterations.
void BM_MatchRange(benchmark::State& state, const char* text, PrereleaseAcceptance acceptance) {
  const VersionRange range = *VersionRange::parse(text);
  const auto& all = versions();
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const Version& v : all) matched += range.matches(v, acceptance);
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = static_cast<double>(matched);
  // Inverted, the rate becomes time per match: a pass of 10 ms over 100,000 versions reads as 100
  // ns.
  state.counters["per_match"] = benchmark::Counter(
      static_cast<double>(all.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_MatchRange, caret, "^1.2.3", PrereleaseAcceptance::Never);
// The upper bound ends in -0, the lowest prerelease there is, so prereleases of 3.0.0 fall outside
// the first set as well.
BENCHMARK_CAPTURE(BM_MatchRange, two_sets, ">=1.2.0 <3.0.0-0 || ~4.1.0-beta",
                  PrereleaseAcceptance::WhenNamed);
BENCHMARK_CAPTURE(BM_MatchRange, wildcard_always, "2.x || 5.1 - 6", PrereleaseAcceptance::Always);

void BM_SortVersions(benchmark::State& state) {
  std::uint64_t comparisons = 0;
  for (auto _ : state) {
    // Each iteration needs a fresh unsorted copy, since sorting a sorted list would measure
    // something else. The copying stays outside the timing.
    state.PauseTiming();
    std::vector<Version> copy = versions();
    state.ResumeTiming();
    // Counting by reference matters: std::sort may copy the comparator, and the copies must add to
    // the same total. The increment itself is part of the measured time.
    std::sort(copy.begin(), copy.end(), [&comparisons](const Version& a, const Version& b) {
      ++comparisons;
      return a < b;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["comparisons"] = benchmark::Counter(
      static_cast<double>(comparisons), benchmark::Counter::kAvgIterations);
  // The total already covers all iterations, so the plain rate is used here, without the scaling
  // by iterations that per_match needs.
  state.counters["per_comparison"] = benchmark::Counter(
      static_cast<double>(comparisons),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SortVersions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
