#include <velmoth_vpm/environment/repo_holder.hpp>

namespace velmoth_vpm::environment {

namespace {

/// The names of a path split at both separators; a leading separator is kept
/// as an empty first name, repeated separators count once.
std::vector<std::string_view> cache_path_names(std::string_view text) {
  std::vector<std::string_view> names;
  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  std::size_t i = 0;
  if (!text.empty() && is_separator(text.front())) names.emplace_back();
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i > start) names.push_back(text.substr(start, i - start));
  }
  return names;
}

}  // namespace

bool same_cache_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return cache_path_names(a.native()) == cache_path_names(b.native());
}

void RepoHolder::insert(std::filesystem::path path, RepoCacheEntry entry) {
  for (auto& [key, value] : entries_) {
    if (same_cache_path(key, path)) {
      value = std::move(entry);
      return;
    }
  }
  entries_.emplace_back(std::move(path), std::move(entry));
}

const RepoCacheEntry* RepoHolder::find(const std::filesystem::path& path) const {
  for (const auto& [key, value] : entries_) {
    if (same_cache_path(key, path)) return &value;
  }
  return nullptr;
}

}  // namespace velmoth_vpm::environment
