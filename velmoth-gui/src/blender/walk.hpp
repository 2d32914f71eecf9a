#pragma once
// The bounded search of folder trees for Blender builds: a depth allowance,
// a budget of folders shared by the whole search, and a deadline. Links are
// never followed, and a folder holding a build is not searched further.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include <support/tasks/clock.hpp>

namespace orvandel::blender {

/// The folder names (compared with the ASCII-lower-cased name) the search
/// never enters; nor does it enter a name starting with "$".
inline constexpr std::array<std::string_view, 12> SKIPPED_FOLDER_NAMES = {
    "tmp",      "temp",        "windows",     ".git",         ".svn",         "recovery",
    "perflogs", "windowsapps", "programdata", "node_modules", "$recycle.bin", "system volume information",
};

/// What bounds a search besides its depth and budget.
struct WalkLimits {
  support::tasks::Clock clock{};
  /// The search stops once `clock` is past this instant.
  support::tasks::Clock::time_point deadline{};
  /// Folders never entered (compared as given, after the start folder);
  /// the whole-disk search passes the system's virtual file systems here.
  std::vector<std::filesystem::path> skipped_paths{};
  /// Told of each folder as it is counted, before it is probed.
  std::function<void(const std::filesystem::path&)> on_visit{};
};

/// Searches `folder` with `depth` levels allowed below it, counting `budget`
/// down by one for every folder visited (the start folder too), and appends
/// every folder holding a build to `found` in depth-first listing order.
/// True when the search stopped early (budget spent or deadline passed).
bool scan_for_blender_folders(const std::filesystem::path& folder, std::uint32_t depth, std::uint64_t& budget,
                              const WalkLimits& limits, std::vector<std::filesystem::path>& found);

}  // namespace orvandel::blender
