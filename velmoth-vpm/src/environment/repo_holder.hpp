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

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/builtin_repositories.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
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

/// A repository whose refresh failed, as the message for the user names it.
struct FailedRefresh {
  /// The repository's own name; empty when it has none (or was never downloaded).
  std::string name;
  /// The host of its address, and the address as it may be logged.
  std::string host;
  std::string address;
  /// Whether an earlier download is kept, whose packages are still shown.
  bool cached = false;
};

/// The one message of a refresh in which some repositories failed (none for
/// an empty list): each repository named once, by its name, else its host,
/// else its address, and by its address where two would read the same; those
/// with a kept download "could not be refreshed" (their packages shown as last
/// downloaded), the others "could not be downloaded".
std::string refresh_failure_message(const std::vector<FailedRefresh>& failed);

/// 'Loaded(LocalCachedRepository { ... })', 'NeedsDownload { url: "...",
/// headers: {"Authorization": <redacted>} }' or 'Unavailable'.
void debug_fmt(support::text::DebugWriter& w, const RepoCacheEntry& entry);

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

  /// Reads the cache files of the official and curated repositories (each
  /// left out, with a warning, when the settings ignore it) and of every user
  /// repository, in that order, all at once on `pool`; no network. Creates
  /// the `Repos` folder first, whose failure is the only error. A missing,
  /// blank or broken cache file gives `NeedsDownload` for a repository with
  /// an address and `Unavailable` otherwise, with a log record. A loaded
  /// cache of a repository with an address takes that address in place of
  /// the one written in the document.
  [[nodiscard]] static io::IoResult<RepoHolder> load_from_cache(const Settings& settings,
                                                              const io::DefaultEnvironmentIo& io,
                                                              support::tasks::Pool& pool,
                                                              const BuiltinRepositoryUrls& builtin = {});

  /// Downloads every entry with an address at once on `pool`, with the
  /// cached entity tag: an unchanged repository keeps its cache; a changed
  /// one takes the new document in memory and in its cache file (replaced
  /// atomically, readable by the user only). Failures are logged, one line
  /// each, or a single connection hint when every download failed; nothing
  /// is returned. The holder must not be used by anyone else meanwhile.
  void update_from_remote(const support::http::Client& client, const io::DefaultEnvironmentIo& io,
                          support::tasks::Pool& pool, const support::tasks::Clock& clock = {});
  /// Why the last `update_from_remote` could not download some repositories,
  /// as a sentence for the user (the first cause when none could be
  /// downloaded); none when every download succeeded or none was made.
  [[nodiscard]] const std::optional<std::string>& refresh_failure() const { return refresh_failure_; }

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
  std::optional<std::string> refresh_failure_;
};

/// Reads one repository's cache file; never fails (see `load_from_cache`).
[[nodiscard]] RepoHolder::Entry load_repo_cache_file(const io::DefaultEnvironmentIo& io,
                                                     const std::filesystem::path& path,
                                                     const version::HeaderMap& headers,
                                                     const std::optional<support::url::Url>& url);
/// The same, reading the file's bytes into `buffer` (its content replaced,
/// its capacity kept) and the manifests through `memo`, both of which a
/// caller reading several files on one thread passes to each.
[[nodiscard]] RepoHolder::Entry load_repo_cache_file(const io::DefaultEnvironmentIo& io,
                                                     const std::filesystem::path& path,
                                                     const version::HeaderMap& headers,
                                                     const std::optional<support::url::Url>& url, std::string& buffer,
                                                     version::ManifestMemo& memo);

/// Saves a cache file's text over `path`, through a temporary sibling made
/// readable by the user only; the folder must exist.
[[nodiscard]] io::IoResult<void> write_repo_cache_file(const io::DefaultEnvironmentIo& io,
                                                       const std::filesystem::path& path, std::string_view text);

}  // namespace velmoth_vpm::environment
