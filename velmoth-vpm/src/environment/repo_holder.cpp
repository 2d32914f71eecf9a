#include <velmoth_vpm/environment/repo_holder.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/log/log.hpp>
#include <support/text/duration.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/repository/remote.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::environment {

namespace {

/// The names of a path split at both separators, one at a time; a leading
/// separator counts as an empty first name, repeated separators count once.
class CachePathNames {
 public:
  explicit CachePathNames(std::string_view text) : text_(text), root_(!text.empty() && is_separator(text.front())) {}

  /// The next name, or none after the last.
  std::optional<std::string_view> next() {
    if (root_) {
      root_ = false;
      return std::string_view();
    }
    while (at_ < text_.size() && is_separator(text_[at_])) ++at_;
    if (at_ == text_.size()) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_separator(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  static bool is_separator(char c) { return c == '/' || c == '\\'; }

  std::string_view text_;
  bool root_;
  std::size_t at_ = 0;
};

// The names of a path as one text, each after a "/": two paths are the same
// cache path exactly when their texts are equal.
std::string cache_path_key(const std::filesystem::path& path) {
  std::string key;
  CachePathNames names(path.native());
  while (const auto name = names.next()) {
    key += '/';
    key += *name;
  }
  return key;
}

}  // namespace

void debug_fmt(support::text::DebugWriter& w, const RepoCacheEntry& entry) {
  if (const auto* cache = entry.loaded()) {
    support::text::DebugTuple(w, "Loaded").field(*cache).finish();
  } else if (const auto* needed = std::get_if<RepoCacheEntry::NeedsDownload>(&entry.state)) {
    support::text::DebugStruct(w, "NeedsDownload")
        .field("url", std::string_view(needed->url.href()))
        .field("headers", [&](support::text::DebugWriter& hw) { repository::debug_redacted_headers(hw, needed->headers); })
        .finish();
  } else {
    w.write("Unavailable");
  }
}

bool same_cache_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  CachePathNames x(a.native());
  CachePathNames y(b.native());
  for (;;) {
    const auto name = x.next();
    if (name != y.next()) return false;
    if (!name) return true;
  }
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

// ---- loading from the cache and refreshing from the servers ----

namespace velmoth_vpm::environment {

namespace {

constexpr std::string_view repo_holder_target = "velmoth_vpm::environment::repo_holder";

constexpr std::string_view all_failed_message =
    "fetching remote repo: Unable to download from servers. Check your internet connection, and that no VPN, "
    "proxy, firewall, or ad-blocking software (e.g. AdGuard) is blocking access to the repository host.";

struct Source {
  std::filesystem::path path;
  version::HeaderMap headers;
  std::optional<support::url::Url> url;
};

/// A cause as the user is shown it: at most this many bytes of it, cut at a character.
constexpr std::size_t refresh_cause_limit = 300;

std::string capped_refresh_cause(std::string text) {
  if (text.size() <= refresh_cause_limit) return text;
  std::size_t end = refresh_cause_limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  text.resize(end);
  return text + "\u2026";
}

RepoCacheEntry unusable(const std::optional<support::url::Url>& url, const version::HeaderMap& headers) {
  if (url) return RepoCacheEntry{RepoCacheEntry::NeedsDownload{*url, headers}};
  return RepoCacheEntry{RepoCacheEntry::Unavailable{}};
}

std::string elapsed_since(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  if (d < std::chrono::steady_clock::duration::zero()) d = {};
  return support::text::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

struct Outcome {
  bool success = true;
  std::string url;
  io::IoError error;
  /// How the message names the repository.
  FailedRefresh shown;
};

FailedRefresh failed_refresh(const RepoCacheEntry& entry, const support::url::Url& url, std::string address) {
  FailedRefresh f;
  if (const auto* cache = entry.loaded()) {
    f.cached = true;
    if (cache->repo.view.name) f.name = *cache->repo.view.name;
  }
  f.host = url.hostname();
  f.address = std::move(address);
  return f;
}

Outcome update_entry_from_remote(const support::http::Client& client, const io::DefaultEnvironmentIo& io,
                                 const std::filesystem::path& path, RepoCacheEntry& entry,
                                 const support::tasks::Clock& clock) {
  const support::url::Url* url = nullptr;
  const version::HeaderMap* headers = nullptr;
  std::optional<std::string> etag;
  if (auto* cache = entry.loaded()) {
    if (!cache->repo.view.url) return {};
    url = &*cache->repo.view.url;
    headers = &cache->headers;
    if (cache->velmoth) etag = cache->velmoth->etag;
  } else if (auto* needed = std::get_if<RepoCacheEntry::NeedsDownload>(&entry.state)) {
    url = &needed->url;
    headers = &needed->headers;
  } else {
    return {};
  }
  const std::string url_text = support::url::loggable_address(*url);
  support::log::debug(repo_holder_target, "downloading remote repo '{}'", url_text);
  auto downloaded = repository::download_remote_repository(client, *url, *headers, etag, clock);
  if (!downloaded)
    return Outcome{false, url_text, std::move(downloaded).error(), failed_refresh(entry, *url, url_text)};
  if (!downloaded->has_value()) {
    support::log::debug(repo_holder_target, "already up to date, using cached '{}'", url_text);
    return {};
  }
  support::log::debug(repo_holder_target, "successfully downloaded '{}'", url_text);
  auto& fresh = **downloaded;
  if (auto* cache = entry.loaded()) {
    cache->repo = std::move(fresh.document);
  } else {
    auto needed_headers = std::get<RepoCacheEntry::NeedsDownload>(entry.state).headers;
    entry.state = RepoCacheEntry::Loaded{
        repository::LocalCachedRepository{std::move(fresh.document), std::move(needed_headers), std::nullopt}};
  }
  auto* cache = entry.loaded();
  if (fresh.etag) {
    if (!cache->velmoth) cache->velmoth.emplace();
    cache->velmoth->etag = std::move(*fresh.etag);
  } else if (cache->velmoth) {
    cache->velmoth->etag.clear();
  }
  auto text = cache->to_json();
  if (!text) {
    support::log::error(repo_holder_target, "writing local repo cache '{}': {}", path.string(),
                        text.error().to_string());
    return {};
  }
  if (auto written = write_repo_cache_file(io, path, *text); !written) {
    support::log::error(repo_holder_target, "writing local repo cache '{}': {}", path.string(), written.error().to_string());
  }
  return {};
}

}  // namespace

namespace {

/// Reads an open cache file whole into `text`, which is emptied first and
/// keeps its capacity: a buffer reused for file after file has its memory
/// in place already, where a fresh one of megabytes would be mapped and
/// faulted in page by page as the bytes arrive. Sized from the file's
/// length, so that a listing of megabytes takes a few reads and no regrowth.
io::IoResult<void> read_cache_text(io::File file, std::string& text) {
  struct stat st {};
  std::size_t expected = 0;
  if (::fstat(file.native_handle(), &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
  text.clear();
  std::optional<io::IoError> failed;
  // One byte more than the length, so that the end is seen without growing.
  std::size_t room = expected + 1;
  for (;;) {
    bool filled = false;
    text.resize_and_overwrite(text.size() + room, [&, used = text.size()](char* data, std::size_t size) mutable {
      while (used < size) {
        auto n = file.read(std::span(data + used, size - used));
        if (!n) {
          failed = std::move(n.error());
          return used;
        }
        if (*n == 0) return used;
        used += *n;
      }
      filled = true;
      return used;
    });
    if (failed) return std::unexpected(std::move(*failed));
    if (!filled) return {};
    room = text.size() + 8192;
  }
}

}  // namespace

RepoHolder::Entry load_repo_cache_file(const io::DefaultEnvironmentIo& io, const std::filesystem::path& path,
                                       const version::HeaderMap& headers,
                                       const std::optional<support::url::Url>& url) {
  std::string buffer;
  version::ManifestMemo memo;
  return load_repo_cache_file(io, path, headers, url, buffer, memo);
}

RepoHolder::Entry load_repo_cache_file(const io::DefaultEnvironmentIo& io, const std::filesystem::path& path,
                                       const version::HeaderMap& headers, const std::optional<support::url::Url>& url,
                                       std::string& buffer, version::ManifestMemo& memo) {
  auto fail = [&](const io::IoError& error) {
    support::log::error(repo_holder_target, "loading repo '{}': {}", path.string(), error.to_string());
    return RepoHolder::Entry{path, unusable(url, headers)};
  };
  auto file = io.open(path);
  if (!file && url && file.error().kind == support::error::ErrorKind::NotFound) {
    support::log::warn(repo_holder_target, "Local cache for {} does not exist", support::url::loggable_address(*url));
    return {path, unusable(url, headers)};
  }
  if (!file) return fail(file.error());
  // The document stays in its file (the holder keeps the typed view only);
  // the file's state is taken before its bytes, so a change while they are
  // read shows later.
  auto stamp = repository::FileStamp::of(file->native_handle());
  if (!stamp) return fail(stamp.error());
  if (auto read = read_cache_text(std::move(*file), buffer); !read) return fail(read.error());
  if (url && utils::is_blank_json(buffer)) {
    support::log::warn(repo_holder_target, "Local cache for {} does not exist", support::url::loggable_address(*url));
    return {path, unusable(url, headers)};
  }
  auto cache = repository::LocalCachedRepository::parse_file(buffer, io.resolve(path), *stamp, memo);
  if (!cache) return fail(cache.error());
  if (url) cache->repo.view.url = *url;
  return {path, RepoCacheEntry{RepoCacheEntry::Loaded{std::move(*cache)}}};
}

io::IoResult<void> write_repo_cache_file(const io::DefaultEnvironmentIo& io, const std::filesystem::path& path,
                                         std::string_view text) {
  // The file may hold request headers, which are often credentials.
  return io::write_atomically(io.resolve(path), text, {.owner_only = true, .make_parent = false});
}

io::IoResult<RepoHolder> RepoHolder::load_from_cache(const Settings& settings, const io::DefaultEnvironmentIo& io,
                                                     support::tasks::Pool& pool,
                                                     const BuiltinRepositoryUrls& builtin) {
  std::vector<Source> sources;
  // Told once for the folder: the repositories are loaded again and again.
  if (settings.ignore_official_repository) {
    if (experimental_notice_due(io.root(), "ignoring official repository")) {
      support::log::warn(repo_holder_target, "ignoring official repository is experimental feature!");
    }
  } else {
    sources.push_back({std::string(official_repository_cache), {}, builtin.official});
  }
  if (settings.ignore_curated_repository) {
    if (experimental_notice_due(io.root(), "ignoring curated repository")) {
      support::log::warn(repo_holder_target, "ignoring curated repository is experimental feature!");
    }
  } else {
    sources.push_back({std::string(curated_repository_cache), {}, builtin.curated});
  }
  for (const auto& repo : settings.vpm.as_json.user_repos) sources.push_back({repo.local_path, repo.headers, repo.url});

  if (auto made = io.create_dir_all("Repos"); !made) return std::unexpected(made.error());

  const auto start = std::chrono::steady_clock::now();
  // One task per core, each taking the next file in list order until none is
  // left: the files differ greatly in size, and a task per file would start a
  // thread, and with it a fresh heap that grows page by page, for every
  // repository. A file whose reading throws is left without an entry here.
  std::vector<std::optional<Entry>> results(sources.size());
  std::atomic<std::size_t> next{0};
  auto load_files = [&] {
    // Each task reads its files into one buffer, through one memo.
    std::string buffer;
    version::ManifestMemo memo;
    for (std::size_t i = next++; i < sources.size(); i = next++) {
      try {
        results[i].emplace(load_repo_cache_file(io, sources[i].path, sources[i].headers, sources[i].url, buffer, memo));
      } catch (const std::exception&) {
        // Left without an entry, and reported as such below.
      }
    }
  };
  const std::size_t workers = std::min<std::size_t>(sources.size(), std::max(1U, std::thread::hardware_concurrency()));
  std::vector<support::tasks::JoinHandle<void>> loads;
  loads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) loads.push_back(pool.spawn(load_files));
  (void)support::tasks::join_all(std::move(loads));
  support::log::debug(repo_holder_target, "loading repo cache took {}", elapsed_since(start));

  // As `insert` does for each, with the entries found by their path's names.
  RepoHolder holder;
  holder.entries_.reserve(results.size());
  std::unordered_map<std::string, std::size_t> positions;
  positions.reserve(results.size());
  auto not_loaded = [&](std::size_t i) {
    // Its task failed or never ran.
    support::log::error(repo_holder_target, "loading repo '{}': {}", sources[i].path.string(),
                        support::tasks::JoinError{}.to_io_error().to_string());
    return Entry{sources[i].path, unusable(sources[i].url, sources[i].headers)};
  };
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::optional<Entry>& result = results[i];
    Entry entry = result ? std::move(*result) : not_loaded(i);
    auto [at, added] = positions.try_emplace(cache_path_key(entry.first), holder.entries_.size());
    if (added) {
      holder.entries_.push_back(std::move(entry));
    } else {
      holder.entries_[at->second].second = std::move(entry.second);
    }
  }
  return holder;
}

void RepoHolder::update_from_remote(const support::http::Client& client, const io::DefaultEnvironmentIo& io,
                                    support::tasks::Pool& pool, const support::tasks::Clock& clock) {
  refresh_failure_.reset();
  const auto start = std::chrono::steady_clock::now();
  std::vector<support::tasks::JoinHandle<Outcome>> updates;
  updates.reserve(entries_.size());
  for (auto& [path, entry] : entries_) {
    updates.push_back(pool.spawn([&client, &io, &path, &entry, &clock] {
      return update_entry_from_remote(client, io, path, entry, clock);
    }));
  }
  auto joined = support::tasks::join_all(std::move(updates));
  support::log::debug(repo_holder_target, "updating repo from remote took {}", elapsed_since(start));

  std::vector<Outcome> outcomes;
  outcomes.reserve(joined.size());
  for (auto& j : joined) {
    outcomes.push_back(j ? std::move(*j) : Outcome{false, {}, j.error().to_io_error()});
  }
  if (outcomes.empty()) return;
  // Each cause goes to the log; one message per refresh is for the user.
  std::vector<FailedRefresh> failed;
  for (auto& o : outcomes) {
    if (o.success) continue;
    support::log::error(repo_holder_target, {.gui_toast = false}, "fetching remote repo '{}': {}", o.url,
                        o.error.to_string());
    failed.push_back(std::move(o.shown));
  }
  if (failed.empty()) return;
  if (failed.size() == outcomes.size()) {
    support::log::error(repo_holder_target, "{}", all_failed_message);
    const auto first = std::find_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return !o.success; });
    refresh_failure_ = fmt::format("The packages could not be downloaded: no repository could be reached ({}).",
                                   capped_refresh_cause(first->error.to_string()));
    return;
  }
  refresh_failure_ = refresh_failure_message(failed);
  support::log::error(repo_holder_target, "{}", *refresh_failure_);
}

std::string refresh_failure_message(const std::vector<FailedRefresh>& failed) {
  const auto plain_name = [](const FailedRefresh& f) -> const std::string& {
    if (!f.name.empty()) return f.name;
    return f.host.empty() ? f.address : f.host;
  };
  // Two that would read the same (never downloaded from one host, say) are told apart by their addresses.
  std::vector<std::string> refreshed;
  std::vector<std::string> downloaded;
  for (const auto& f : failed) {
    const std::string& plain = plain_name(f);
    const auto same =
        std::count_if(failed.begin(), failed.end(), [&](const FailedRefresh& g) { return plain_name(g) == plain; });
    auto& list = f.cached ? refreshed : downloaded;
    std::string shown = fmt::format("\u201c{}\u201d", same > 1 ? f.address : plain);
    if (std::find(list.begin(), list.end(), shown) == list.end()) list.push_back(std::move(shown));
  }
  const auto subject = [](const std::vector<std::string>& names) {
    return fmt::format("{} {}", names.size() == 1 ? "The repository" : "The repositories", fmt::join(names, ", "));
  };
  std::vector<std::string> sentences;
  if (!refreshed.empty()) {
    sentences.push_back(fmt::format("{} could not be refreshed; {} packages are shown as they were last downloaded.",
                                    subject(refreshed), refreshed.size() == 1 ? "its" : "their"));
  }
  if (!downloaded.empty()) sentences.push_back(fmt::format("{} could not be downloaded.", subject(downloaded)));
  return fmt::format("{}", fmt::join(sentences, " "));
}

}  // namespace velmoth_vpm::environment
