#pragma once
// The generated project of the backup benchmarks and the way they run each
// contender: a tree of 20,000 files (text, random data and already
// compressed data, in 200 folders, with two files large enough to go
// through the spool), and a child process per run, measured by `wait4`.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/testing/xorshift.hpp>
#include <support/zip/writer.hpp>

namespace bench_project {

namespace fs = std::filesystem;

struct Plan {
  std::size_t files = 20'000;
  std::uint64_t bytes = 1'000'000'000;
  bool keep = false;
  bool ours_only = false;
};

// Pools of content that files take slices of: text (source code, scene
// text, JSON-like lines), noise, and Deflate output (already compressed).
struct Pools {
  std::string text;
  std::string noise;
  std::string packed;
};

inline Pools make_pools() {
  static const char* words[] = {
      "public",     "class",        "void",   "float", "return",    "transform",    "position", "m_Name",
      "m_Script",   "fileID:",      "guid:",  "{",     "}",         "0.5",          "Material", "Shader",
      "GameObject", "- component:", "true",   "false", "  ",        "Vector3",      "using",    "UnityEngine;",
      "private",    "int",          "string", "=",     "\"name\":", "\"version\":", "1.0.0",    "null"};
  support::testing::XorShift64 rng;
  Pools p;
  constexpr std::size_t kPool = 8 << 20;
  while (p.text.size() < kPool) {
    const std::size_t line = 3 + rng.below(10);
    for (std::size_t i = 0; i < line; ++i) {
      p.text += words[rng.below(std::size(words))];
      p.text += ' ';
      if (rng.below(8) == 0) p.text += std::to_string(rng.next() % 100000);
    }
    p.text += '\n';
  }
  p.noise.resize(kPool);
  for (std::size_t i = 0; i + 8 <= kPool; i += 8) {
    const std::uint64_t v = rng.next();
    std::memcpy(p.noise.data() + i, &v, 8);
  }
  // Deflate output of text that varies enough to keep it dense.
  while (p.packed.size() < kPool) {
    std::string chunk;
    for (int i = 0; i < 4096; ++i) chunk += fmt::format("{:x} ", rng.next() % 0xFFFFFF);
    const auto packed = support::zip::deflate_buffer(std::as_bytes(std::span(chunk.data(), chunk.size())), 9);
    p.packed.append(reinterpret_cast<const char*>(packed.data()), packed.size());
  }
  return p;
}

inline void write_slice(const fs::path& path, const std::string& pool, std::uint64_t size,
                        support::testing::XorShift64& rng) {
  std::ofstream out(path, std::ios::binary);
  while (size > 0) {
    const std::size_t at = rng.below(pool.size() / 2);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, pool.size() - at));
    out.write(pool.data() + at, static_cast<std::streamsize>(n));
    size -= n;
  }
}

struct Generated {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// 200 folders; small files of 512 bytes to 128 KiB (log-uniform), half
// text, a quarter noise, a quarter compressed; 48 medium files and two of
// 80 MiB fill the rest of the size.
inline Generated generate(const fs::path& root, const Plan& plan) {
  const Pools pools = make_pools();
  support::testing::XorShift64 rng{0x1234'5678'9abc'def1ULL};
  const std::string* kinds[] = {&pools.text, &pools.text, &pools.noise, &pools.packed};
  constexpr std::size_t kLarge = 2;
  constexpr std::uint64_t kLargeSize = 80ULL << 20;
  constexpr std::size_t kMedium = 48;
  const std::size_t small = plan.files - kLarge - kMedium;
  Generated g;
  for (std::size_t i = 0; i < small; ++i) {
    const fs::path dir = root / "Assets" / fmt::format("Folder{:03}", i % 200);
    if (i < 200) fs::create_directories(dir);
    const double u = static_cast<double>(rng.next() % 1'000'000) / 1e6;
    const auto size = static_cast<std::uint64_t>(512.0 * std::exp2(u * 8.0));
    write_slice(dir / fmt::format("file{:05}.asset", i), *kinds[i % 4], size, rng);
    g.bytes += size;
  }
  const std::uint64_t rest =
      plan.bytes > g.bytes + kLarge * kLargeSize ? plan.bytes - g.bytes - kLarge * kLargeSize : 0;
  fs::create_directories(root / "Media");
  for (std::size_t i = 0; i < kMedium; ++i) {
    write_slice(root / "Media" / fmt::format("medium{:02}.bin", i), *kinds[i % 4], rest / kMedium, rng);
    g.bytes += rest / kMedium;
  }
  write_slice(root / "Media/large-text.txt", pools.text, kLargeSize, rng);
  write_slice(root / "Media/large-packed.bin", pools.packed, kLargeSize, rng);
  g.bytes += kLarge * kLargeSize;
  g.files = plan.files;
  return g;
}

struct Outcome {
  bool ran = false;
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `body` in a child process; its wall time, exit status and peak memory.
template <class Body>
inline Outcome in_child(Body body) {
  Outcome o;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return o;
  if (pid == 0) ::_exit(body());
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0) return o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  o.ran = true;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.peak_kib = usage.ru_maxrss;
  return o;
}

inline std::optional<std::string> find_program(std::initializer_list<const char*> names) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (const char* name : names) {
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      start = end + 1;
    }
  }
  return std::nullopt;
}

inline Outcome run_tool(const std::string& program, std::vector<std::string> args, const fs::path& cwd) {
  return in_child([&] {
    if (::chdir(cwd.c_str()) != 0) return 127;
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 127;
  });
}

}  // namespace bench_project
