#pragma once
// What the backup compressor sizes its two budgets from: the processor count
// (one worker slot each) and the available physical memory (80 % of it, in
// permits of 10 bytes).

#include <cstdint>
#include <string>

namespace orvandel::compressor {

struct SystemResources {
  /// Processors the program may run on; 0 when unknown.
  std::uint32_t processors = 0;
  /// Physical memory available without swapping, in bytes; 0 when unknown.
  std::uint64_t available_memory = 0;
};

/// The machine's figures: `std::thread::hardware_concurrency()` and
/// "MemAvailable" of /proc/meminfo (0 when it cannot be read).
[[nodiscard]] SystemResources system_resources();

/// "MemAvailable" of a /proc/meminfo text, in bytes; 0 when absent or unreadable.
[[nodiscard]] std::uint64_t mem_available_from_meminfo(const std::string& text);

/// One worker slot per processor, at least one.
[[nodiscard]] std::uint32_t worker_slot_count(std::uint32_t processors);

/// Bytes one permit of the memory budget stands for.
inline constexpr std::uint64_t bytes_per_permit = 10;
/// The most permits a budget or a file ever takes.
inline constexpr std::uint64_t max_permits = 0xFFFFFFFFu;

/// The memory budget for `available_memory` bytes: 80 % of it in 10-byte
/// permits, at most `max_permits`, at least 1.
[[nodiscard]] std::uint64_t memory_budget_permits(std::uint64_t available_memory);

/// The budget in gigabytes (2^30 bytes) with two decimals, as the info line
/// prints it: 687,194,767 permits give "6.40".
[[nodiscard]] std::string budget_gigabytes_text(std::uint64_t permits);

}  // namespace orvandel::compressor
