/*
 * Downloads repositories to see whether they can be added, and moves lists of them to and from
 * text files. A single download and an import share `download_and_check_repository`, which
 * compares a repository with the addresses and ids taken from the settings. The import runs its
 * checks as separate tasks that report into one shared `ImportRun`; the command waits until all
 * have ended or a cancel comes, and then looks for duplicates within the list itself.
 * `define_repository_arms` registers these commands together with those of the neighbouring
 * groups.
 */
#include <orvandel/commands/environment/packages/repository_check.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <support/fs/atomic_write.hpp>
#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>
#include <support/meta/overloaded.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/repositories_file.hpp>
#include <velmoth_vpm/repository/remote.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/environment/packages/package_cache.hpp>
#include <orvandel/commands/environment/packages/package_lists.hpp>
#include <orvandel/commands/environment/packages/repository_commands.hpp>
#include <orvandel/commands/environment/packages/user_packages.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/long_running.hpp>
#include <orvandel/commands/package_info.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::packages {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;
using velmoth_vpm::version::HeaderMap;

// ---- the record ----

json::Value DownloadRepositoryResult::to_json() const {
  // There is one lambda for each kind of result and no catch-all, so a new kind does not compile
  // until it has its JSON form here. The `type` text tells the interface which other keys to
  // expect.
  return std::visit(
      support::meta::Overloaded{
          [](const BadUrl&) { return utils::json_object({{"type", json::Value("BadUrl")}}); },
          [](const DownloadError& e) {
            return utils::json_object({{"type", json::Value("DownloadError")}, {"message", json::Value(e.message)}});
          },
          [](const Duplicated& d) {
            // With only two reasons, whatever is not `URLDuplicated` is written as `IDDuplicated`;
            // a third reason would need its own branch.
            const char* reason = d.reason == DuplicateReason::URLDuplicated ? "URLDuplicated" : "IDDuplicated";
            return utils::json_object({{"type", json::Value("Duplicated")},
                                       {"reason", json::Value(reason)},
                                       {"duplicated_name", json::Value(d.duplicated_name)}});
          },
          [](const Success& s) {
            return utils::json_object({{"type", json::Value("Success")},
                                       {"value", utils::json_object({{"display_name", json::Value(s.display_name)},
                                                                     {"id", json::Value(s.id)},
                                                                     {"url", json::Value(s.url.href())},
                                                                     {"packages", json::Value(s.packages)}})}});
          },
      },
      result);
}

// ---- the check ----

bool may_send_headers(const support::url::Url& url) {
  // Headers may go over https to whatever host, and over other schemes only to this machine, where
  // they do not cross a network in plain form.
  if (url.scheme() == "https") return true;
  const auto host = url.host();
  if (!host) return false;
  return std::visit(support::meta::Overloaded{
                        [](const support::url::Domain& d) {
                          // The leading dot matters: `app.localhost` passes, `notlocalhost` does
                          // not.
                          return d.name == "localhost" || d.name.ends_with(".localhost");
                        },
                        [](const support::url::Ipv4Address& a) { return (a.value >> 24) == 127; },
                        [](const support::url::Ipv6Address& a) {
                          return a.pieces == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
                        },
                        [](const auto&) { return false; },
                    },
                    *host);
}

// The cheap tests come first: the known address and the header rule need no network, while the id
// can be compared only after the download, since the document supplies it. Failures come back as
// results, not as errors, so one bad repository does not end an import.
DownloadRepositoryResult download_and_check_repository(const support::http::Client& client, const support::url::Url& url,
                                                       const HeaderMap& headers, const KnownRepositories& known_urls,
                                                       const KnownRepositories& known_ids,
                                                       const support::tasks::Clock& clock) {
  using R = DownloadRepositoryResult;
  // Compares the address as requested. The label found in the map becomes the name shown for the
  // repository already present.
  if (auto known = known_urls.find(url.href()); known != known_urls.end()) {
    return R{R::Duplicated{R::DuplicateReason::URLDuplicated, known->second}};
  }
  // Stops before the request is made, so the headers are not sent. A call without headers may use
  // a plain address.
  if (!headers.empty() && !may_send_headers(url)) return R{R::DownloadError{std::string(headers_need_https_message)}};
  auto downloaded = velmoth_vpm::repository::download_remote_repository_no_etag(client, url, headers, clock);
  if (!downloaded) return R{R::DownloadError{downloaded.error().message}};

  const auto& view = downloaded->document.view;
  // The address the document states for itself takes precedence over the one requested, and it is
  // the one reported in `Success`.
  support::url::Url address = view.url ? *view.url : url;
  // A document without an id is known by its address, the same fallback as in
  // `repository_identity`, so it can still be matched with the ids in the settings.
  std::string id = view.id ? *view.id : address.href();
  if (auto known = known_ids.find(id); known != known_ids.end()) {
    return R{R::Duplicated{R::DuplicateReason::IDDuplicated, known->second}};
  }
  // Name, then id, then address: a document giving neither name nor id is shown under its address.
  // This is a copy, so `id` can still be moved into the result below.
  std::string display_name = view.name ? *view.name : id;

  // The same selection as in `newest_repository_packages`, so the preview and the list of an added
  // repository agree on which version is newest.
  const auto newest = velmoth_vpm::version::VersionSelector::latest(true, std::nullopt);
  json::Array packages;
  for (const auto& [name, versions] : view.packages) {
    // A package without a qualifying version is left out of the preview and does not fail the
    // check.
    if (const auto* manifest = velmoth_vpm::version::find_best_matching_version(versions.versions, newest)) {
      packages.push_back(json::Value(gui_package_info(*manifest)));
    }
  }
  return R{R::Success{std::move(display_name), std::move(id), std::move(address), std::move(packages)}};
}

// ---- the commands ----

json::Result<velmoth_vpm::version::HeaderMap> decode_headers(const json::Value& value) {
  // An object is required, and an empty one is valid: it gives an empty map, for which the header
  // rule of the check does not apply.
  const json::Object* object = value.if_object();
  if (object == nullptr) return std::unexpected(json::Error::custom("expected a map of header names to texts"));
  velmoth_vpm::version::HeaderMap headers;
  headers.reserve(object->size());
  for (const json::Member& member : *object) {
    const auto* text = member.value.if_string();
    // One value that is not a text refuses the whole map, so a request is not sent with part of
    // its headers; the message names the header but not its value.
    if (text == nullptr) {
      return std::unexpected(json::Error::custom(fmt::format("expected a text for the header `{}`", member.key.view())));
    }
    headers.insert(member.key.str(), text->str());
  }
  return headers;
}

namespace {

using ImportDownload = long_running::EnvironmentImportDownloadRepositories;

struct CheckStates {
  state::SettingsState* settings = nullptr;
  io::DefaultEnvironmentIo* io = nullptr;
  // Shared, so that the tasks of an import can hold the client even after the command that started
  // them is gone.
  std::shared_ptr<const support::http::Client> client;
};

std::expected<CheckStates, ArgumentError> check_states(const Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
  if (!environment) return std::unexpected(std::move(environment.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  return CheckStates{*settings, *environment, (*http)->client};
}

// The record is handed out instead of a copy of the settings; callers take what they need and can
// then reset it.
std::expected<state::SettingsState::Record, CommandError> read_settings(support::tasks::Pool& blocking,
                                                                        state::SettingsState& settings,
                                                                        const io::DefaultEnvironmentIo& environment) {
  auto record = support::tasks::run_blocking(blocking, [&] { return settings.get(environment); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  return std::move(*record);
}

// Turns the pairs kept in a descriptor into the form a request takes. No pairs give an empty map,
// as in `decode_headers`.
HeaderMap header_map(const std::vector<std::pair<std::string, std::string>>& headers) {
  HeaderMap map;
  map.reserve(headers.size());
  for (const auto& [name, value] : headers) map.insert(name, value);
  return map;
}


CommandResult download_repository(support::tasks::Pool& blocking, Invocation& in) {
  auto states = check_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto url_text = in.args.required_string("url");
  if (!url_text) return std::unexpected(std::move(url_text.error()));
  auto headers = in.args.required("headers", decode_headers);
  if (!headers) return std::unexpected(std::move(headers.error()));

  auto url = support::url::Url::parse(*url_text);
  // An address that does not parse is an ordinary reply of type `BadUrl`, given before the
  // settings are read.
  if (!url) return DownloadRepositoryResult{DownloadRepositoryResult::BadUrl{}}.to_json();
  auto record = read_settings(blocking, *states->settings, *states->io);
  if (!record) return std::unexpected(std::move(record.error()));
  const auto known_urls = known_repository_urls((*record)->settings);
  const auto known_ids = known_repository_ids((*record)->settings);
  // The two maps own their texts, so the settings record can be let go here instead of being held
  // for the length of the download.
  record->reset();
  return download_and_check_repository(*states->client, *url, *headers, known_urls, known_ids).to_json();
}

CommandResult export_repositories(support::tasks::Pool& blocking, Invocation& in) {
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
  if (!environment) return std::unexpected(std::move(environment.error()));

  shell::FileDialogOptions options;
  options.filters.push_back(shell::FileFilter{"Text", {"*.txt"}});
  options.file_name = "repositories.txt";
  // The dialog comes before the settings are read, so the file gets the settings as they are once
  // the user has chosen.
  const std::optional<fs::path> chosen = (*dialogs)->save_file(in.call.window, options);
  // Closing the dialog without a choice is not an error; the null reply is the same as after a
  // finished export.
  if (!chosen) return json::Value();

  auto record = read_settings(blocking, **settings, **environment);
  if (!record) return std::unexpected(std::move(record.error()));
  const std::string text = (*record)->settings.export_repositories();
  // The file holds the request headers: only its owner may read it.
  auto written = support::tasks::run_blocking(blocking, [&] {
    return io::write_atomically(*chosen, text, {.owner_only = true, .make_parent = false});
  });
  if (!written) return std::unexpected(CommandError::from_error(written.error()));
  return json::Value();
}

/// The whole file as text; anything but a regular file, and bytes that are
/// not UTF-8, are refused.
io::IoResult<std::string> read_text_file(const fs::path& path) {
  // Reading goes on through the opened descriptor, not the path, so a file put in its place in the
  // meantime is not the one read.
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  auto bytes = velmoth_vpm::utils::read_to_end(io::File(*fd));
  if (!bytes) return std::unexpected(bytes.error());
  // The text goes on to the parser and into JSON replies, so other bytes are refused here as a
  // whole, not replaced one by one.
  if (!support::text::is_valid_utf8(*bytes)) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return std::move(*bytes);
}

CommandResult import_repository_pick(support::tasks::Pool& blocking, Invocation& in) {
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  const std::vector<fs::path> picked = (*dialogs)->pick_files(in.call.window, shell::FileDialogOptions{});
  // Must come before `picked.front()`, which needs at least one entry. Further picked files would
  // be ignored.
  if (picked.empty()) return utils::json_object({{"type", json::Value("NoFilePicked")}});

  auto text = support::tasks::run_blocking(blocking, [&] { return read_text_file(picked.front()); });
  if (!text) return std::unexpected(CommandError::from_error(text.error()));
  // Lines that cannot be understood do not fail the import: they are returned beside the
  // repositories, so the interface can show both.
  const velmoth_vpm::ParsedRepositoriesFile parsed = velmoth_vpm::parse_repositories_file(*text);

  json::Array repositories;
  for (const auto& entry : parsed.repositories) {
    GuiRepositoryDescriptor descriptor{entry.url, {entry.headers.begin(), entry.headers.end()}};
    repositories.push_back(descriptor.to_json());
  }
  json::Array unparsable;
  for (const auto& line : parsed.unparsable_lines) unparsable.push_back(json::Value(line));
  return utils::json_object({{"type", json::Value("ParsedRepositories")},
                             {"repositories", json::Value(std::move(repositories))},
                             {"unparsable_lines", json::Value(std::move(unparsable))}});
}

// ---- the import download ----

/// One import's checks and what they share. The checks run as tasks of
/// their own and may outlive the command when it is cancelled; a check that
/// ends then only drops its result.
struct ImportRun {
  ImportRun(shell::Window window, std::string progress_event)
      : window(std::move(window)), progress_event(std::move(progress_event)) {}

  // Constant after construction, so the checks may read it without taking the mutex.
  const shell::Window window;
  const std::string progress_event;
  /// Set before the checks start; only read while any runs.
  KnownRepositories known_urls;
  // Gains entries in `mark_duplicates_in_list`, but only after all checks have ended, when no task
  // reads it any more.
  KnownRepositories known_ids;

  // Guards `cancelled`, `ended` and `results` while checks can still run.
  std::mutex mutex;
  // The plain `std::condition_variable` has no wait that takes a stop token; this kind does, and
  // the import needs it to wake on a stop.
  std::condition_variable_any changed;
  /// Set by the page's cancel, before the command layer announces it: from
  /// then on no progress goes out.
  bool cancelled = false;
  // Counts ended checks whatever their result; the import is complete when it equals the number of
  // repositories.
  std::uint64_t ended = 0;
  // One slot for each repository, in the order of the list; a slot is empty until its check has
  // ended.
  std::vector<std::optional<DownloadRepositoryResult>> results;
};

/// The import's own listener for the page's cancel; removed when the import's
/// work is dropped.
class CancelListener {
 public:
  CancelListener(shell::Window window, shell::ListenerId id) : window_(std::move(window)), id_(id) {}
  // A copy would remove the same listener a second time, and the first destructor would end the
  // listening while the other object still relied on it.
  CancelListener(const CancelListener&) = delete;
  CancelListener& operator=(const CancelListener&) = delete;
  ~CancelListener() { window_.unlisten(id_); }

 private:
  shell::Window window_;
  shell::ListenerId id_;
};

/// Runs one check and reports its end: the log line, then the progress
/// value (the number of checks ended before it).
void run_check(const std::shared_ptr<ImportRun>& run, std::size_t index, const GuiRepositoryDescriptor& descriptor,
               const support::http::Client& client) {
  // Runs without the lock, so downloads can overlap; the two maps are not changed during this
  // time.
  DownloadRepositoryResult result = download_and_check_repository(client, descriptor.url, header_map(descriptor.headers),
                                                                  run->known_urls, run->known_ids);
  // Logged for every outcome, so the line also appears for a failed or duplicate repository.
  support::log::info(packages_target, "downloaded repository: {}", loggable_address(descriptor.url));
  {
    std::lock_guard lock(run->mutex);
    // The count before the increment: three checks send 0, 1 and 2 in the order they end. The
    // number does not tell which repository has finished.
    const std::uint64_t before = run->ended++;
    // Emitted under the lock, so the values go out in order and none after a cancel.
    if (!run->cancelled) (void)run->window.emit(run->progress_event, json::Value(before));
    // Stored under the same lock as the count, so a waiter that sees the full count also finds
    // every result in place.
    run->results[index] = std::move(result);
  }
  // Sent after the lock is released, so the woken waiter does not have to wait for it again.
  run->changed.notify_all();
}

/// A later check of a repository that an earlier one of the same list
/// already found becomes `IDDuplicated`, named by the earlier one.
void mark_duplicates_in_list(std::vector<std::optional<DownloadRepositoryResult>>& results, KnownRepositories& known_ids) {
  using R = DownloadRepositoryResult;
  // Goes by the order of the list, not by which download ended first, so the outcome is the same
  // on each run. Ids a, b, a leave the first two as they are and mark the third. Each slot must be
  // filled by now.
  for (auto& result : results) {
    auto* success = std::get_if<R::Success>(&result->result);
    if (!success) continue;
    // The check has already turned away ids from the settings, so a match here comes from an
    // earlier entry of this list.
    if (auto known = known_ids.find(success->id); known != known_ids.end()) {
      // Logged before the result is replaced, because `success` points into it.
      support::log::info(packages_target, "duplicated repository in list: {}", loggable_address(success->url));
      std::string label = known->second;
      // Destroys the `Success` that `success` points to; it must not be used after this line.
      result->result = R::Duplicated{R::DuplicateReason::IDDuplicated, std::move(label)};
    } else {
      // Only a successful check claims its id. A failed one adds nothing, so a later entry is not
      // marked because of it.
      known_ids.emplace(success->id, success->display_name);
    }
  }
}

CommandResult import_download_repositories(support::tasks::Pool& blocking, Invocation& in) {
  auto states = check_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto channel = in.args.required_string("channel");
  if (!channel) return std::unexpected(std::move(channel.error()));
  auto descriptors = in.args.required("repositories", GuiRepositoryDescriptor::deserialize_list);
  if (!descriptors) return std::unexpected(std::move(descriptors.error()));

  const shell::Window window = in.call.calling_window();
  // Taken as a pointer, so the later step can hold it by copy after this function's reference is
  // out of reach; the same goes for `files`.
  support::tasks::Pool* workers = &in.workers;
  support::tasks::Pool* files = &blocking;
  using Start = AsyncStart<ImportDownload::Progress, ImportDownload::Result>;
  auto answer = run_async_command<ImportDownload::Progress, ImportDownload::Result>(
      in.workers, *channel, window, [&]() -> std::expected<Start, CommandError> {
        auto run = std::make_shared<ImportRun>(window, *channel + ":progress");
        // Heard before the command layer's own listener, which announces the cancel.
        const std::weak_ptr<ImportRun> weak = run;
        const shell::ListenerId id = window.listen(*channel + ":cancel", [weak](const shell::Event&) {
          if (auto held = weak.lock()) {
            {
              std::lock_guard lock(held->mutex);
              // Set under the lock that `run_check` holds while it emits, so a check either sends
              // its progress before this or sees the flag.
              held->cancelled = true;
            }
            // Wakes the command at once; otherwise it would notice the cancel only when the next
            // check ends.
            held->changed.notify_all();
          }
        });
        // Held by the step below, so the listener stays for as long as the work exists and is
        // removed with it. The shared pointer lets the step be copied although the listener cannot
        // be.
        auto listener = std::make_shared<CancelListener>(window, id);
        return Start::next([run, listener, workers, files, states = *states, descriptors = std::move(*descriptors)](
                               AsyncCommandContext<ImportDownload::Progress>& ctx)
                               -> std::expected<ImportDownload::Result, CommandError> {
          auto record = read_settings(*files, *states.settings, *states.io);
          if (!record) return std::unexpected(std::move(record.error()));
          run->known_urls = known_repository_urls((*record)->settings);
          run->known_ids = known_repository_ids((*record)->settings);
          // Let go before the downloads begin; the run's maps hold their own texts.
          record->reset();

          const std::size_t count = descriptors.size();
          support::log::info(packages_target, "downloading {} repositories", count);
          // Sized before the first task starts, so each check writes into an existing slot and the
          // vector is not resized under the tasks.
          run->results.resize(count);
          // Each task gets its own copy of the descriptor and shares the run and the client, so it
          // needs nothing from this frame if the command ends before it.
          for (std::size_t i = 0; i < count; ++i) {
            (void)workers->spawn([run, i, descriptor = descriptors[i], client = states.client] {
              run_check(run, i, descriptor, *client);
            });
          }
          {
            std::unique_lock lock(run->mutex);
            // Ends on a cancel, on the last result or on a stop request. An empty list satisfies
            // it at once, since 0 equals 0, and gives an empty reply.
            run->changed.wait(lock, ctx.stop(), [&] { return run->cancelled || run->ended == count; });
            // Tested first, so a cancel wins even when all checks have ended by then.
            if (run->cancelled) throw support::tasks::Cancelled{};
            // A stop request can end the wait with checks still running; without this line the
            // code below would read slots that are still empty.
            ctx.check_stop();
          }

          // Needs no lock: all checks have ended, and the run is now used by this step alone.
          mark_duplicates_in_list(run->results, run->known_ids);
          ImportDownloadResult finished;
          finished.items.reserve(count);
          for (std::size_t i = 0; i < count; ++i) {
            // Pairs each descriptor with the result of the same position, so the reply keeps the
            // order of the request.
            finished.items.emplace_back(descriptors[i], run->results[i]->to_json());
          }
          return finished;
        });
      });
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(*answer);
}

}  // namespace

// The one call that registers all the repository and package commands of this group; what is
// defined here shares the blocking pool with the functions called below.
void define_repository_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  define_repository_list_arms(dispatcher, blocking);
  // Kept by the handlers beyond this call, so the pool must not be destroyed while the dispatcher
  // can still run them.
  support::tasks::Pool* pool = &blocking;
  auto with_pool = [pool](CommandResult (*arm)(support::tasks::Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("environment_download_repository", with_pool(download_repository));
  (void)dispatcher.define("environment_export_repositories", with_pool(export_repositories));
  (void)dispatcher.define("environment_import_repository_pick", with_pool(import_repository_pick));
  (void)dispatcher.define("environment_import_download_repositories", with_pool(import_download_repositories));
  define_repository_command_arms(dispatcher, blocking);
  define_package_list_arms(dispatcher, blocking);
  define_user_package_arms(dispatcher, blocking);
  define_package_cache_arms(dispatcher, blocking);
}

}  // namespace orvandel::commands::environment::packages
