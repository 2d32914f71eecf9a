#pragma once
// Every package repository the environment knows (the official and curated
// repositories and the user's own), each as read from its cache file in the
// `Repos` folder, or what is needed to download it again.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <support/url/url.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm::environment {

/// What is known of one repository.
struct RepoCacheEntry {
  /// Read from its cache file.
  struct Loaded {
    repository::LocalCachedRepository cache;
  };
  /// The cache file could not be used, but the address is known: the next
  /// refresh downloads the repository in full.
  struct NeedsDownload {
    support::url::Url url;
    version::HeaderMap headers;
  };
  /// Neither a usable cache file nor an address.
  struct Unavailable {};

  std::variant<Loaded, NeedsDownload, Unavailable> state;

  /// The loaded cache, or null for the other states.
  [[nodiscard]] const repository::LocalCachedRepository* loaded() const {
    auto* l = std::get_if<Loaded>(&state);
    return l ? &l->cache : nullptr;
  }
  [[nodiscard]] repository::LocalCachedRepository* loaded() {
    auto* l = std::get_if<Loaded>(&state);
    return l ? &l->cache : nullptr;
  }
};

/// Whether two cache paths name the same file: compared name by name, with
/// both "\" and "/" separating names (so "Repos\a.json" and "Repos/a.json"
/// are one key), a leading separator significant and repeated ones not.
[[nodiscard]] bool same_cache_path(const std::filesystem::path& a, const std::filesystem::path& b);

/// The repositories keyed by the path of their cache file, exactly as given
/// (relative "Repos/vir-official.json" for the built-in ones, the settings'
/// `localPath` for a user repository). Entries keep the order in which their
/// keys were first inserted, which for a holder loaded from the cache is the
/// order of the settings; inserting a key already present replaces the value
/// and keeps the first key and its place.
class RepoHolder {
 public:
  using Entry = std::pair<std::filesystem::path, RepoCacheEntry>;

  RepoHolder() = default;

  void insert(std::filesystem::path path, RepoCacheEntry entry);
  [[nodiscard]] const RepoCacheEntry* find(const std::filesystem::path& path) const;

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] std::vector<Entry>& entries() { return entries_; }
  /// Hands the entries over, leaving the holder empty.
  [[nodiscard]] std::vector<Entry> take_entries() && { return std::move(entries_); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace velmoth_vpm::environment
