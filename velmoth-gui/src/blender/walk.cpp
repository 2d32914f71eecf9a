#include <orvandel/blender/walk.hpp>

#include <algorithm>
#include <string>
#include <system_error>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>

namespace orvandel::blender {

namespace {

namespace fs = std::filesystem;

bool walk_over(const std::uint64_t& budget, const WalkLimits& limits) {
  return budget == 0 || limits.clock.now() > limits.deadline;
}

bool skipped_name(const fs::path& name) {
  std::string lower = name_text(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with('$') || std::ranges::find(SKIPPED_FOLDER_NAMES, lower) != SKIPPED_FOLDER_NAMES.end();
}

}  // namespace

bool scan_for_blender_folders(const fs::path& folder, std::uint32_t depth, std::uint64_t& budget,
                              const WalkLimits& limits, std::vector<fs::path>& found) {
  if (walk_over(budget, limits)) return true;
  --budget;
  if (limits.on_visit) limits.on_visit(folder);
  if (holds_blender_program(folder)) {
    found.push_back(folder);
    return false;
  }
  if (depth == 0) return false;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (walk_over(budget, limits)) return true;
    std::error_code kind_error;
    const fs::file_status status = it->symlink_status(kind_error);
    if (kind_error || !fs::is_directory(status)) continue;
    if (skipped_name(it->path().filename())) continue;
    if (std::ranges::find(limits.skipped_paths, it->path()) != limits.skipped_paths.end()) continue;
    if (scan_for_blender_folders(it->path(), depth - 1, budget, limits, found)) return true;
  }
  return false;
}

}  // namespace orvandel::blender
