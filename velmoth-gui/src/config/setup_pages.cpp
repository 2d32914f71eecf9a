/*
 * Answers which setup pages a progress value marks as finished, by testing each table row's bit in
 * table order; the table itself is checked at compile time.
 */
#include <orvandel/config/setup_pages.hpp>

namespace orvandel::config {

namespace {

constexpr bool table_is_sound() {
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < setup_pages.size(); ++i) {
    const auto& info = setup_pages[i];
    // The enumeration indexes the table, and every page owns one bit of its own.
    if (static_cast<std::size_t>(info.page) != i) return false;
    // A single bit shares nothing with itself less one: 64 & 63 is 0, while 6 & 5 is 4 and fails.
    if (info.bit == 0 || (info.bit & (info.bit - 1)) != 0 || (seen & info.bit) != 0) return false;
    seen |= info.bit;
  }
  return true;
}

static_assert(table_is_sound(), "setup pages in enumeration order, one distinct bit each");

}  // namespace

const SetupPageInfo& setup_page_info(SetupPage page) { return setup_pages[static_cast<std::size_t>(page)]; }

std::vector<SetupPage> finished_setup_pages(std::uint32_t progress) {
  std::vector<SetupPage> finished;
  for (const auto& info : setup_pages) {
    if ((progress & info.bit) != 0) finished.push_back(info.page);
  }
  return finished;
}

// Progress 67 (1 + 2 + 64) gives `Blender`, whose bit 4 is the first one clear.
std::optional<SetupPage> first_unfinished_setup_page(std::uint32_t progress) {
  for (const auto& info : setup_pages) {
    if ((progress & info.bit) == 0) return info.page;
  }
  return std::nullopt;
}

}  // namespace orvandel::config
