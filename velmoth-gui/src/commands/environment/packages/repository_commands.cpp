#include <orvandel/commands/environment/packages/repository_commands.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/environment/packages/repositories.hpp>
#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::packages {

namespace {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
namespace json = support::json;
using support::tasks::Pool;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::version::HeaderMap;

// ---- states and settings ----

/// The states the user repository commands work with.
struct RepositoryStates {
  state::SettingsState* settings = nullptr;
  DefaultEnvironmentIo* io = nullptr;
  state::PackagesState* packages = nullptr;
  std::shared_ptr<const support::http::Client> client;
};

std::expected<RepositoryStates, ArgumentError> repository_states(const Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  return RepositoryStates{*settings, *io, *packages, (*http)->client};
}

std::expected<state::SettingsState::Record, CommandError> read_settings(Pool& blocking, const RepositoryStates& s) {
  auto record = support::tasks::run_blocking(blocking, [&] { return s.settings->get(*s.io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  return std::move(*record);
}

std::expected<state::SettingsMutGuard, CommandError> writable_settings(Pool& blocking, const RepositoryStates& s) {
  auto guard = support::tasks::run_blocking(blocking, [&] { return s.settings->load_mut(*s.io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  return std::move(*guard);
}

std::expected<void, CommandError> save_repository_settings(Pool& blocking, state::SettingsMutGuard guard) {
  auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(guard).save_files(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return {};
}

CommandError add_error(const env::AddRepositoryErr& error) {
  return CommandError::unrecoverable_message(error.to_string());
}

/// Removes cache files written for entries that were not stored after all;
/// a file that cannot be removed stays, as nothing refers to it.
void remove_cache_files(Pool& blocking, const DefaultEnvironmentIo& io, const std::vector<fs::path>& files) {
  if (files.empty()) return;
  (void)support::tasks::run_blocking(blocking, [&] {
    for (const fs::path& file : files) (void)io.remove_file(file);
  });
}

/// Records the downloaded repositories in a copy of the writable settings,
/// one after another, and saves them all, or none at the first failure.
/// Either way no cache file written here is left unused.
std::expected<void, CommandError> record_and_save(Pool& blocking, const RepositoryStates& s,
                                                  std::vector<env::PendingRemoteRepo> pending) {
  auto guard = writable_settings(blocking, s);
  if (!guard) return std::unexpected(std::move(guard.error()));
  env::Settings changed = guard->settings();
  std::vector<fs::path> written;
  std::optional<env::AddRepositoryErr> failed;
  auto ran = support::tasks::run_blocking(blocking, [&] {
    for (env::PendingRemoteRepo& repo : pending) {
      auto recorded = env::record_remote_repo(changed, *s.io, std::move(repo), std::nullopt);
      if (!recorded) {
        failed = std::move(recorded.error());
        return;
      }
      written.push_back(std::move(*recorded));
    }
  });
  if (failed || !ran) {
    // The guard was never changed and ends unsaved: nothing of this call is stored.
    remove_cache_files(blocking, *s.io, written);
    if (failed) return std::unexpected(add_error(*failed));
    return std::unexpected(CommandError::from_error(ran.error()));
  }
  guard->edit() = std::move(changed);
  if (auto saved = save_repository_settings(blocking, std::move(*guard)); !saved) {
    // The save writes "settings.json" first and its copies after it: when a
    // later step failed, the repositories are listed all the same, and their
    // cache files must stay. The answer is what the files now say.
    std::vector<fs::path> unused;
    auto on_disk = support::tasks::run_blocking(
        blocking, [&] { return env::VpmSettings::load_from(*s.io, std::string(env::vpm_settings_path)); });
    const env::VpmSettings* settings_on_disk = nullptr;
    if (on_disk) {
      if (const auto& found = *on_disk; found) settings_on_disk = &*found;
    }
    for (const fs::path& file : written) {
      const bool listed =
          settings_on_disk != nullptr &&
          std::ranges::any_of(settings_on_disk->as_json.user_repos, [&](const auto& repo) {
            return s.io->resolve(repo.local_path).lexically_normal() == s.io->resolve(file).lexically_normal();
          });
      if (!listed) unused.push_back(file);
    }
    remove_cache_files(blocking, *s.io, unused);
    if (written.empty() || !unused.empty()) return std::unexpected(std::move(saved.error()));
    support::log::warn(packages_target, "the repositories were saved to settings.json, but not all of its copies: {}",
                       saved.error().text());
    s.packages->clear_cache();
    return {};
  }
  s.packages->clear_cache();
  return {};
}

// ---- adding ----


/// The headers of the first `customDatabases` entry whose address text is
/// byte for byte `url_text`, in their order; none when none matches.
HeaderMap custom_database_headers(const ::orvandel::config::GuiConfig& config, std::string_view url_text) {
  HeaderMap headers;
  for (const ::orvandel::config::CustomDatabase& database : config.custom_databases) {
    if (database.url != url_text) continue;
    headers.reserve(database.headers.size());
    for (const auto& [name, value] : database.headers) headers.insert(name, value);
    break;
  }
  return headers;
}

std::expected<void, CommandError> check_headers_may_go(const support::url::Url& url, const HeaderMap& headers) {
  if (headers.empty() || may_send_headers(url)) return {};
  return std::unexpected(CommandError::unrecoverable_message(std::string(headers_need_https_message)));
}

CommandResult add_repository(Pool& blocking, Invocation& in) {
  auto states = repository_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto url_text = in.args.required_string("url");
  if (!url_text) return std::unexpected(std::move(url_text.error()));
  auto headers = in.args.required("headers", decode_headers);
  if (!headers) return std::unexpected(std::move(headers.error()));

  // Given headers are used as they are; without any, those of a custom
  // database with exactly this address text.
  if (headers->empty()) *headers = custom_database_headers((*config)->get()->config, *url_text);
  auto url = support::url::Url::parse(*url_text);
  if (!url) return json::Value("BadUrl");
  if (auto allowed = check_headers_may_go(*url, *headers); !allowed) return std::unexpected(std::move(allowed.error()));

  const std::string logged = loggable_address(*url);
  auto pending = env::download_remote_repo(*states->client, std::move(*url), std::move(*headers));
  if (!pending) return std::unexpected(add_error(pending.error()));
  std::vector<env::PendingRemoteRepo> one;
  one.push_back(std::move(*pending));
  if (auto recorded = record_and_save(blocking, *states, std::move(one)); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  support::log::info(packages_target, "Added repository: {}", logged);
  return json::Value("Success");
}

/// Whether a repository with this address and identifier is new both to the
/// settings and to the repositories of `earlier`.
bool is_new_to(const env::Settings& settings, const std::vector<env::PendingRemoteRepo>& earlier,
               const env::PendingRemoteRepo& repo) {
  if (!env::is_repository_new(settings, repo.url.href(), repo.id())) return false;
  for (const env::PendingRemoteRepo& other : earlier) {
    if (other.url.href() == repo.url.href()) return false;
    if (repo.id() && other.id() == repo.id()) return false;
  }
  return true;
}

/// The page's side of an import given a channel: a progress event per entry
/// taken, and a cancel heard from the calling window.
class ImportChannel {
 public:
  ImportChannel(shell::Window window, const std::string& channel)
      : window_(std::move(window)),
        progress_event_(channel + ":progress"),
        cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    id_ = window_.listen(channel + ":cancel", [cancelled = cancelled_](const shell::Event&) { *cancelled = true; });
  }
  ImportChannel(const ImportChannel&) = delete;
  ImportChannel& operator=(const ImportChannel&) = delete;
  ~ImportChannel() { window_.unlisten(id_); }

  [[nodiscard]] bool cancelled() const { return *cancelled_; }
  void entry_taken(std::size_t taken, std::size_t total, const support::url::Url& url) const {
    const FileProgress32 progress{.total = static_cast<std::uint32_t>(total),
                                  .proceed = static_cast<std::uint32_t>(taken),
                                  .last_proceed = loggable_address(url)};
    (void)window_.emit(progress_event_, progress.to_json());
  }

 private:
  shell::Window window_;
  std::string progress_event_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  shell::ListenerId id_ = 0;
};

CommandResult import_add_repositories(Pool& blocking, Invocation& in) {
  auto states = repository_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto descriptors = in.args.required("repositories", GuiRepositoryDescriptor::deserialize_list);
  if (!descriptors) return std::unexpected(std::move(descriptors.error()));
  auto channel = in.args.optional_string("channel");
  if (!channel) return std::unexpected(std::move(channel.error()));
  // Listening before the first download: a cancel sent on the first
  // progress is heard.
  std::optional<ImportChannel> page;
  if (const std::optional<std::string>& name = *channel; name.has_value()) {
    if (!commands::detail::valid_channel(*name)) {
      return std::unexpected(CommandError::unrecoverable_message(fmt::format("invalid channel name: {}", *name)));
    }
    page.emplace(in.call.calling_window(), *name);
  }

  std::vector<HeaderMap> headers;
  headers.reserve(descriptors->size());
  for (const GuiRepositoryDescriptor& descriptor : *descriptors) {
    HeaderMap map;
    map.reserve(descriptor.headers.size());
    for (const auto& [name, value] : descriptor.headers) map.insert(name, value);
    // Refused before anything is sent for any entry.
    if (auto allowed = check_headers_may_go(descriptor.url, map); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
    headers.push_back(std::move(map));
  }

  // A repository known already ends the import before the later ones are
  // downloaded; the record step asks again under the lock.
  auto record = read_settings(blocking, *states);
  if (!record) return std::unexpected(std::move(record.error()));
  // A few downloads run at once; their results are taken in the list's
  // order, and none is started once one has failed.
  using Downloaded = std::expected<env::PendingRemoteRepo, env::AddRepositoryErr>;
  const auto client = states->client;
  std::deque<support::tasks::JoinHandle<Downloaded>> in_flight;
  std::size_t started = 0;
  const auto start_next = [&] {
    // A cancel starts no further download; those under way are still taken.
    if (page && page->cancelled()) return;
    for (; started < descriptors->size() && in_flight.size() < IMPORT_DOWNLOADS_AT_ONCE; ++started) {
      in_flight.push_back(in.workers.spawn(
          [client, url = (*descriptors)[started].url, map = std::move(headers[started])]() mutable -> Downloaded {
            return env::download_remote_repo(*client, std::move(url), std::move(map));
          }));
    }
  };
  // Whatever ends the import, the downloads still running are waited for.
  struct Drain {
    std::deque<support::tasks::JoinHandle<Downloaded>>& handles;
    ~Drain() {
      for (auto& handle : handles) (void)handle.join();
    }
  } drain{in_flight};
  std::vector<env::PendingRemoteRepo> pending;
  pending.reserve(descriptors->size());
  start_next();
  while (!in_flight.empty()) {
    auto joined = in_flight.front().join();
    in_flight.pop_front();
    if (!joined) return std::unexpected(CommandError::from_error(joined.error().to_io_error()));
    if (!*joined) return std::unexpected(add_error(joined->error()));
    if (!is_new_to((*record)->settings, pending, **joined)) {
      return std::unexpected(add_error(env::AddRepositoryErr{env::AddRepositoryErr::AlreadyAdded{}}));
    }
    pending.push_back(std::move(**joined));
    if (page) page->entry_taken(pending.size(), descriptors->size(), pending.back().url);
    start_next();
  }
  record->reset();
  json::Array added;
  added.reserve(pending.size());
  for (const env::PendingRemoteRepo& repo : pending) added.push_back(json::Value(repo.url.href()));
  if (auto recorded = record_and_save(blocking, *states, std::move(pending)); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  if (!page) return json::Value();
  json::Object answer;
  answer.insert("added", json::Value(std::move(added)));
  answer.insert("cancelled", json::Value(page->cancelled() && started < descriptors->size()));
  return json::Value(std::move(answer));
}

// ---- removing ----

/// What removing an entry does with its cache file.
enum class CacheFile { Remove, Gone, Keep };

/// A regular file (not a link) directly inside the environment's `Repos`
/// folder is the program's to remove; nothing there is gone already; any
/// other path belongs to whoever chose it.
CacheFile cache_file_disposal(const DefaultEnvironmentIo& io, const fs::path& local_path) {
  const fs::path path = io.resolve(local_path).lexically_normal();
  fs::path repos = (io.root() / "Repos").lexically_normal();
  if (!repos.has_filename()) repos = repos.parent_path();
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || path.parent_path() != repos) return CacheFile::Keep;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return CacheFile::Gone;
  if (ec || status.type() != fs::file_type::regular) return CacheFile::Keep;
  return CacheFile::Remove;
}

CommandResult remove_repository(Pool& blocking, Invocation& in) {
  auto states = repository_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto index = in.args.required_u64("index");
  if (!index) return std::unexpected(std::move(index.error()));
  auto expected_id = in.args.required_string("expectedId");
  if (!expected_id) return std::unexpected(std::move(expected_id.error()));

  auto guard = writable_settings(blocking, *states);
  if (!guard) return std::unexpected(std::move(guard.error()));
  // A failed check drops the guard unsaved: nothing changes.
  if (auto checked = check_user_repository_ref(guard->settings().vpm.as_json.user_repos, *index, *expected_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto& repos = guard->edit().vpm.as_json.user_repos;
  const auto at = repos.begin() + static_cast<std::ptrdiff_t>(*index);
  const fs::path local_path = at->local_path;
  repos.erase(at);
  if (auto saved = save_repository_settings(blocking, std::move(*guard)); !saved)
    return std::unexpected(std::move(saved.error()));

  // Only once the entry is gone for good: a failed save keeps both.
  (void)support::tasks::run_blocking(blocking, [&] {
    switch (cache_file_disposal(*states->io, local_path)) {
      case CacheFile::Remove:
        (void)states->io->remove_file(local_path);
        break;
      case CacheFile::Gone:
        break;
      case CacheFile::Keep:
        support::log::warn(packages_target, "kept the removed repository's cache file {}: not a file in the Repos folder",
                           local_path.string());
        break;
    }
  });
  states->packages->clear_cache();
  support::log::info(packages_target, "Removed repository: {}", *expected_id);
  return json::Value();
}

// ---- hiding and showing ----

CommandResult set_hidden(Pool& blocking, Invocation& in, bool hidden) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto repository = in.args.required_string("repository");
  if (!repository) return std::unexpected(std::move(repository.error()));

  auto saved = support::tasks::run_blocking(blocking, [&] {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    if (hidden) {
      guard.config.gui_hidden_repositories.insert(*repository);
    } else {
      guard.config.gui_hidden_repositories.erase(*repository);
    }
    // Written also when nothing changed.
    return std::move(guard).save();
  });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return json::Value();
}

}  // namespace

void define_repository_command_arms(Dispatcher& dispatcher, Pool& blocking) {
  Pool* pool = &blocking;
  auto with_pool = [pool](CommandResult (*arm)(Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("environment_add_repository", with_pool(add_repository));
  (void)dispatcher.define("environment_remove_repository", with_pool(remove_repository));
  (void)dispatcher.define("environment_hide_repository", [pool](Invocation& in) { return set_hidden(*pool, in, true); });
  (void)dispatcher.define("environment_show_repository", [pool](Invocation& in) { return set_hidden(*pool, in, false); });
  (void)dispatcher.define("environment_import_add_repositories", with_pool(import_add_repositories));
}

}  // namespace orvandel::commands::environment::packages
