// The glass backdrop's capture step on a 2560 × 1440 screen copy: the
// interface asks every 1.5 s while the window is active. The unchanged path
// (the sampled fingerprint, which finds the screen as it was) and the
// changed path (fingerprint, shrink to a third and PNG encoding) are timed
// separately; the changed one through the command's own step with a screen
// source that answers one of two prepared copies (the source's copy of the
// buffer is timed with it). Aims: the unchanged path under 1 ms, the
// changed one under 25 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <orvandel/commands/glass.hpp>
#include <orvandel/commands/glass_picture.hpp>

namespace {

namespace glass = orvandel::commands::glass;
namespace shell = orvandel::shell;

constexpr std::uint32_t kWidth = 2560;
constexpr std::uint32_t kHeight = 1440;

/// A desktop-like copy: soft gradients with some noise, as a photograph of a background would be.
std::string screen_copy(std::uint32_t seed) {
  std::string out(std::size_t{kWidth} * kHeight * 4, '\0');
  std::uint32_t noise = seed * 2654435761U + 1;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      noise = noise * 1664525U + 1013904223U;
      const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
      out[i] = static_cast<char>((x / 10 + (noise >> 28U)) & 0xffU);
      out[i + 1] = static_cast<char>((y / 6 + seed) & 0xffU);
      out[i + 2] = static_cast<char>(((x + y) / 16) & 0xffU);
    }
  }
  return out;
}

const shell::ScreenRect kRect{0, 0, kWidth, kHeight};

void BM_Unchanged(benchmark::State& state) {
  const std::string copy = screen_copy(1);
  glass::last_backdrop_fingerprint.store(glass::backdrop_fingerprint(copy));
  for (auto _ : state) {
    const std::uint64_t fingerprint = glass::backdrop_fingerprint(copy);
    if (glass::last_backdrop_fingerprint.exchange(fingerprint) != fingerprint)
      state.SkipWithError("the screen counted as changed");
  }
  state.SetLabel("fingerprint of an unchanged screen");
}
BENCHMARK(BM_Unchanged)->Unit(benchmark::kMillisecond);

void BM_Changed(benchmark::State& state) {
  const std::string copies[2] = {screen_copy(1), screen_copy(2)};
  int next = 0;
  shell::ScreenCapture screen{
      .capture = [&](const shell::ScreenRect&) { return std::optional<std::string>(copies[next]); }};
  std::size_t bytes = 0;
  glass::last_backdrop_fingerprint.store(0);
  for (auto _ : state) {
    next ^= 1;
    const std::string png = glass::capture_backdrop_png(screen, kRect);
    if (png.empty()) state.SkipWithError("no picture for a changed screen");
    bytes = png.size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.SetLabel("copy, fingerprint, shrink and PNG of a changed screen");
}
BENCHMARK(BM_Changed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
