/*
 * Finds a free name by probing numbered candidates in order, without creating anything, so the
 * name can still be taken before the caller uses it.
 */
#include <orvandel/utils/restored_names.hpp>

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

namespace orvandel::utils {

namespace fs = std::filesystem;

std::optional<fs::path> free_restored_file_name(const fs::path& folder, std::string_view file_name,
                                                std::span<const fs::path> refused) {
  std::string_view stem = file_name;
  std::string_view extension;
  const std::size_t dot = file_name.rfind('.');
  // "a.tar.gz" gives "a.tar (Restored).gz", while ".profile" has no extension and gives ".profile
  // (Restored)".
  if (dot != std::string_view::npos && dot != 0) {
    stem = file_name.substr(0, dot);
    extension = file_name.substr(dot);
  }
  for (int n = 1; n <= 999; ++n) {
    const std::string suffix = n == 1 ? std::string(" (Restored)") : fmt::format(" (Restored {})", n);
    fs::path candidate = folder / fmt::format("{}{}{}", stem, suffix, extension);
    if (std::ranges::find(refused, candidate) != refused.end()) continue;
    struct stat st {};
    // Any stat failure counts as free, a dangling link included.
    if (::stat(candidate.c_str(), &st) != 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace orvandel::utils
