#pragma once
// The order a plain breadth-first walk meets the entries below `root/start`
// in (each folder's entries as the system lists them, folders entered after
// their siblings, links never entered), as paths relative to `root`: what the
// faster walkers must agree with.

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace velmoth_vpm::testing {

inline std::vector<std::string> reference_walk(const std::filesystem::path& root, const std::filesystem::path& start) {
  std::vector<std::string> out;
  std::deque<std::filesystem::path> queue{start};
  while (!queue.empty()) {
    const std::filesystem::path dir = queue.front();
    queue.pop_front();
    for (const auto& e : std::filesystem::directory_iterator(root / dir)) {
      const std::filesystem::path path = dir / e.path().filename();
      if (e.is_directory() && !e.is_symlink()) queue.push_back(path);
      out.push_back(path.generic_string());
    }
  }
  return out;
}

}  // namespace velmoth_vpm::testing
