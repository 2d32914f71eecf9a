#pragma once
// The whole content of a folder tree as one sorted text, for tests that check
// a folder is exactly as it was.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace velmoth_vpm::testing {

/// One line per entry below `root`: "path/" for a folder, "path=content" for a file.
inline std::string tree_of(const std::filesystem::path& root) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(root)) return {};
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const auto rel = std::filesystem::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      lines.push_back(rel + "/");
    } else {
      lines.push_back(rel + "=" + read_file(e.path()));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace velmoth_vpm::testing
