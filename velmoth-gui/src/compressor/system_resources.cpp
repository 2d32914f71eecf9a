/*
 * Takes the processor count and the kernel's memory figure, then turns them into limits by plain
 * arithmetic. An unknown figure travels as 0 and comes out as a limit of 1, so neither limit is
 * ever 0.
 */
#include <orvandel/compressor/system_resources.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace orvandel::compressor {

std::uint64_t mem_available_from_meminfo(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    constexpr std::string_view key = "MemAvailable:";
    if (!line.starts_with(key)) continue;
    // `from_chars` accepts no leading spaces, so the padding is skipped first; parsing then stops
    // by itself before the unit.
    std::size_t at = key.size();
    while (at < line.size() && line[at] == ' ') ++at;
    std::uint64_t kib = 0;
    const auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), kib);
    if (ec != std::errc() || end == line.data() + at) return 0;
    if (kib > UINT64_MAX / 1024) return UINT64_MAX;
    return kib * 1024;
  }
  return 0;
}

SystemResources system_resources() {
  SystemResources r;
  r.processors = std::thread::hardware_concurrency();
  std::ifstream in("/proc/meminfo");
  if (in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r.available_memory = mem_available_from_meminfo(text);
  }
  return r;
}

std::uint32_t worker_slot_count(std::uint32_t processors) { return processors == 0 ? 1 : processors; }

std::uint64_t memory_budget_permits(std::uint64_t available_memory) {
  double x = static_cast<double>(available_memory) / static_cast<double>(bytes_per_permit);
  x *= 0.8;
  // Clamped while still a double, since converting an out-of-range double to an integer is
  // undefined. With 50 GiB, 5,368,709,120 permits times 0.8 is 4,294,967,296, one above the cap,
  // and becomes 4,294,967,295.
  x = std::clamp(x, 0.0, static_cast<double>(max_permits));
  const auto b = static_cast<std::uint64_t>(x);
  return b <= 1 ? 1 : b;
}

std::string budget_gigabytes_text(std::uint64_t permits) {
  return fmt::format("{:.2f}", static_cast<double>(permits) * static_cast<double>(bytes_per_permit) / 1073741824.0);
}

}  // namespace orvandel::compressor
