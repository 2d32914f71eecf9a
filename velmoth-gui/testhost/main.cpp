// The interface's test host: the real command dispatcher behind a small HTTP
// bridge on 127.0.0.1, serving the built interface from a folder. Browser
// tests drive the page against it.
//
//   orvandel-testhost <web/out folder> [options]      prints "listening on <port>"
//
// Options for the Unity release commands and the direct installs (see
// UnityServiceOptions): --unity-release-service <origin>, --unity-download-host
// <host>, --unity-hub-host <host>, --unity-hub-port <port>, --ca-file <PEM file
// of the authorities the HTTP client trusts in place of the system's>.
// The Blender area's remote services: --blender-release-index <origin>,
// --blender-builder <origin>, --blender-release-api <origin> and
// --blender-extensions <origin>; without them each is this host itself,
// which lists nothing. --start-toast logs a warning that the page shows as
// a toast ("test host started").
//
//   GET  /...                  the interface files, index.html for unknown paths
//   POST /__ipc/<command>      body: the JSON arguments; 200 + result or 400 + error
//   GET  /__events             Server-Sent Events, one "data:" line {name, payload} per event: the
//                              log since the host started and every other event since the page
//                              document was last served (after Last-Event-ID on a reconnect)
//   POST /__emit/<name>        an event of the page (the cancel of a long-running call)
//   GET  /__test/ops           the window operations and recorded calls, as JSON (an end of
//                              the program asked for is "exit:<code>"; the host runs on)
//   POST /__test/finish        lets the gated copy and backup end (see define_gated_copy_arms
//                              and define_gated_backup_arms)
//   POST /__test/answer/<cmd>  body: the JSON that <cmd> answers from now on (only the
//                              scripted commands below); an empty body restores the default
//   POST /__test/fail/<cmd>    body: a text; <cmd> (only the scripted commands) fails with it
//                              from now on, before any chosen answer; an empty body ends that
//   POST /__test/event/<name>  body: JSON; a native event to the open pages
//   POST /__test/events/<name> body: a JSON list; one such event per item, sent together
//   POST /__test/drop          body: {paths: [text...], position: {x, y} or null}; the window's
//                              file-drop event with these paths, as a drop of files on the web view
//                              (position in physical pixels) sends it
//   POST /__test/dialog        body: a JSON list of paths, the answer of the next file dialog
//                              (the first path for a folder or save dialog; an empty list
//                              cancels); without queued answers a dialog answers as cancelled
//   POST /__test/confirm       body: true or false, the answer of the next confirmation;
//                              without queued answers a confirmation answers false
//   GET  /__test/dialogs       the file dialogs opened so far, in order, each with the options
//                              it was opened with: {kind, title, start_folder, filters: [{name,
//                              patterns}], file_name, multiple}
//   GET  /__test/confirms      the confirmations asked so far, in order: {title, text}
//   GET  /__test/plugin/...    the plugin scheme's answer for the rest of the request target
//   GET  /__test/none/...      404: the update host, and the catalog's remote sources with
//                              --catalog-unreachable
//   GET  /__test/empty/...     the catalog's remote sources by default: an empty index, an
//                              empty repository list, an empty VPMM index and search
//   GET  /__repos/official, /__repos/curated
//                              the built-in repositories by default: an empty repository each,
//                              or 404 with --repositories-unreachable
//   GET  /__asset/<path>       a local picture as the asset scheme serves it (the page's
//                              asset addresses are routed here by the browser tests)
//   GET  /assets/licenses.json the licence list the build generated beside this program
//   POST /__test/licenses      body: "<status> <delay in ms>"; the licence list answers so from
//                              now on (another status than 200 with an empty body), after the
//                              wait, and records "licenses:<status>" once answered; an empty
//                              body restores the default
//   POST /__test/screen        body: "none" (the screen cannot be read) or a number (the
//                              shade of the screen under the window, 0 at the start); every
//                              read of the screen is recorded in /__test/ops as "capture"
//
// Every command answers as the program answers it: one the program has not
// built says "not implemented", as it does for a user; the window commands
// are recorded, and a test may choose the answer of the few unbuilt commands
// listed in define_scripted_arms. The preference commands are the program's own, on the
// gui-config.json of the data folder under $LOCALAPPDATA, and so are the
// project log commands, on the logs of that folder, and the project list, on
// that folder's settings and project database, and the repository commands,
// on those settings.

#include <signal.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <openssl/rand.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/builtin_repositories.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/arms.hpp>
#include <platform/known_folder/known_folder.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/collections/arms.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/catalog/endpoints.hpp>
#include <orvandel/commands/environment/config/arms.hpp>
#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/commands/environment/projects/arms.hpp>
#include <orvandel/commands/environment/projects/attributes.hpp>
#include <orvandel/commands/environment/projects/copy.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/environment/settings/arms.hpp>
#include <orvandel/commands/environment/settings/editor_pickers.hpp>
#include <orvandel/commands/environment/settings/preferences.hpp>
#include <orvandel/commands/environment/templates/commands.hpp>
#include <orvandel/commands/environment/unity_hub.hpp>
#include <orvandel/commands/glass.hpp>
#include <orvandel/commands/package_presets.hpp>
#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/plugins/protocol.hpp>
#include <orvandel/commands/project/apply.hpp>
#include <orvandel/commands/project/backup.hpp>
#include <orvandel/commands/project/open_unity.hpp>
#include <orvandel/commands/project/planning.hpp>
#include <orvandel/commands/project/sync_user_package.hpp>
#include <orvandel/commands/project/unity_settings.hpp>
#include <orvandel/commands/project_health/runner.hpp>
#include <orvandel/commands/project_logs/commands.hpp>
#include <orvandel/commands/themes/commands.hpp>
#include <orvandel/commands/unity_package_library/arms.hpp>
#include <orvandel/commands/unity_versions/arms.hpp>
#include <orvandel/commands/unity_versions/hub_location_arms.hpp>
#include <orvandel/commands/updates/updates.hpp>
#include <orvandel/commands/util/arms.hpp>
// Direct installs of editors, modules and Unity Hub.
#include <orvandel/commands/unity_versions/install_commands.hpp>
#include <orvandel/commands/unity_versions/release_service.hpp>
#include <orvandel/commands/util/cache_priority.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/context/asset_build.hpp>
#include <orvandel/context/asset_scope.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/shell/file_drop.hpp>
#include <orvandel/shell/screen_capture.hpp>
#include <orvandel/state/changes.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/templates/templates_state.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_versions/uninstall_commands.hpp>

// The user package folders.
#include <orvandel/commands/environment/packages/user_packages.hpp>

namespace fs = std::filesystem;
namespace json = support::json;
using namespace orvandel;
namespace context = orvandel::context;

namespace {

struct EventLog {
  std::mutex mutex;
  std::condition_variable changed;
  struct Sent {
    std::string line;  // {"name":..,"payload":..}
    bool log = false;  // a "log" event
  };
  std::vector<Sent> events;
  // The number of events when the page document was last served: a page's
  // new stream hears the log from the start and other events from here on,
  // not the one-off events sent to the pages of earlier tests.
  std::size_t page_start = 0;
  std::vector<std::string> ops;     // window operations and recorded calls
  // Answers a test chose for some of the commands answered with nothing by default.
  std::map<std::string, std::string, std::less<>> scripted;
  // Failures a test chose for some of those commands, by name: the error text.
  std::map<std::string, std::string, std::less<>> scripted_failures;
  bool finish_requested = false;
  // Answers of the next file dialogs, in order.
  std::vector<std::vector<fs::path>> dialog_answers;
  // The file dialogs opened, each as the JSON object of its kind and options.
  std::vector<std::string> dialogs_opened;
  std::vector<bool> confirm_answers;
  std::vector<std::string> confirms_asked;
  // The shade of the screen under the window; none: it cannot be read.
  std::optional<int> screen_shade = 0;
  // How the licence list answers: its status (200 serves the generated file)
  // after a wait in milliseconds.
  int licenses_status = 200;
  int licenses_delay_ms = 0;
  std::condition_variable_any finish;

  void push_event(std::string_view name, std::string_view payload_json) {
    std::string line = "{\"name\":";
    json::write_string(line, name);
    line += ",\"payload\":";
    line += payload_json.empty() ? std::string_view("null") : payload_json;
    line += "}";
    {
      std::lock_guard lock(mutex);
      events.push_back({std::move(line), name == "log"});
    }
    changed.notify_all();
  }
  void record(std::string op) {
    std::lock_guard lock(mutex);
    ops.push_back(std::move(op));
  }
};

/// Answers `body` as it is. A body set as content is compressed for every
/// client that accepts it, at the compressor's slowest setting; on the
/// loopback that costs seconds for a large answer, which the program's own
/// page never pays.
void send_uncompressed(httplib::Response& res, std::string body, const std::string& type) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  if (shared->empty()) {
    res.set_content("", type);
    return;
  }
  res.set_content_provider(shared->size(), type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string content_type(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".ogg") return "audio/ogg";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

std::string new_nonce() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The page's scripts run as the program's policy lets them: the remote-form
// script by the response's nonce, inline scripts by their hashes.
std::string csp(std::string_view nonce, std::string_view inline_hashes) {
  return fmt::format(
      "default-src 'self'; script-src 'self' 'nonce-{0}'{1}; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: asset: http://asset.localhost http://orvandel-plugin.localhost; "
      "media-src 'self' data:; "
      "connect-src 'self' ipc: http://ipc.localhost; font-src 'self' data:; object-src 'none'; "
      "frame-src orvandel-plugin: http://orvandel-plugin.localhost; base-uri 'self'; form-action 'none'",
      nonce, inline_hashes);
}

/// A file dialog as /__test/dialogs lists it: its kind ("pick_files", "pick_folder",
/// "pick_folders", "save_file") and the options it was opened with.
std::string dialog_record(std::string_view kind, const shell::FileDialogOptions& options) {
  std::string out = "{\"kind\":";
  json::write_string(out, kind);
  out += ",\"title\":";
  json::write_string(out, options.title);
  out += ",\"start_folder\":";
  if (options.start_folder) {
    json::write_string(out, options.start_folder->string());
  } else {
    out += "null";
  }
  out += ",\"filters\":[";
  for (std::size_t i = 0; i < options.filters.size(); ++i) {
    if (i) out += ",";
    out += "{\"name\":";
    json::write_string(out, options.filters[i].name);
    out += ",\"patterns\":[";
    for (std::size_t j = 0; j < options.filters[i].patterns.size(); ++j) {
      if (j) out += ",";
      json::write_string(out, options.filters[i].patterns[j]);
    }
    out += "]}";
  }
  out += "],\"file_name\":";
  json::write_string(out, options.file_name);
  out += options.multiple ? ",\"multiple\":true}" : ",\"multiple\":false}";
  return out;
}

/// An arm that answers what a test chose for `name`, else what `fallback` answers.
commands::Arm scripted_or(EventLog& log, std::string name, commands::Arm fallback) {
  return [&log, name = std::move(name),
          fallback = std::move(fallback)](commands::Invocation& in) -> commands::CommandResult {
    std::optional<std::string> chosen;
    std::optional<std::string> failure;
    {
      std::lock_guard lock(log.mutex);
      if (auto it = log.scripted_failures.find(name); it != log.scripted_failures.end()) failure = it->second;
      if (auto it = log.scripted.find(name); it != log.scripted.end()) chosen = it->second;
    }
    if (failure) return std::unexpected(commands::CommandError::unrecoverable_message(std::move(*failure)));
    if (!chosen) return fallback(in);
    auto answer = json::parse(*chosen);
    return answer ? std::move(*answer) : json::Value();
  };
}

void define_scripted_arms(commands::Dispatcher& dispatcher, EventLog& log) {
  auto record = [&log](std::string name) {
    return [&log, name](commands::Invocation&) -> commands::CommandResult {
      log.record(name);
      return json::Value();
    };
  };
  for (const char* name : {"window_reveal", "window_minimize", "window_maximize_toggle", "window_close",
                           "window_start_drag"}) {
    (void)dispatcher.define(name, record(name));
  }
  // Commands the program has not built answer as in the program ("not
  // implemented"), so that the page meets what a user meets; the tests of
  // pages drawn ahead of their command may still choose an answer.
  (void)dispatcher.define("environment_check_project_name",
                          scripted_or(log, "environment_check_project_name", commands::not_implemented));
  (void)dispatcher.define("window_is_maximized",
                          [](commands::Invocation&) -> commands::CommandResult { return json::Value(false); });
}

// The real project copy, except that a copy of a folder named
// "long-copy-fixture" lets three files of each copy through and holds
// the rest until a test posts /__test/finish: the browser tests see progress,
// cancel, and a copy that ends when they say so.
void define_gated_copy_arms(commands::Dispatcher& dispatcher, EventLog& log) {
  namespace projects = commands::environment::projects;
  projects::ProjectCopyOptions options;
  auto counts = std::make_shared<std::pair<std::mutex, std::map<std::filesystem::path, int>>>();
  options.operations.copy_file = [&log, counts, native = options.operations.copy_file](
                                     const std::filesystem::path& from, const std::filesystem::path& to) {
    // The destination's root: `to` without as many trailing components as
    // `from` has below the fixture folder.
    std::filesystem::path root = to;
    bool gated = false;
    for (std::filesystem::path at = from.parent_path(); !at.empty() && at != at.parent_path(); at = at.parent_path()) {
      root = root.parent_path();
      if (at.filename() == "long-copy-fixture") {
        gated = true;
        break;
      }
    }
    if (gated) {
      int n = 0;
      {
        std::lock_guard lock(counts->first);
        n = ++counts->second[root];
      }
      if (n > 3) {
        std::unique_lock lock(log.mutex);
        log.finish.wait_for(lock, std::chrono::seconds(60), [&log] { return log.finish_requested; });
      }
    }
    return native(from, to);
  };
  projects::define_project_copy_arms(dispatcher, std::move(options));
}

// The real project backup, except that the files of a folder named
// "gated-backup-files" (anywhere in a project) are held until a test posts
// /__test/finish: a backup of such a project shows progress and runs until
// the test cancels it or lets it end.
void define_gated_backup_arms(commands::Dispatcher& dispatcher, support::tasks::Pool& blocking, EventLog& log) {
  commands::project::BackupOptions options;
  options.compress.open_source = [&log](const fs::path& path) -> std::expected<int, support::error::IoError> {
    for (const auto& part : path) {
      if (part != "gated-backup-files") continue;
      std::unique_lock lock(log.mutex);
      log.finish.wait_for(lock, std::chrono::seconds(60), [&log] { return log.finish_requested; });
      break;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(support::error::IoError::from_errno(errno, "failed to open " + path.string()));
    return fd;
  };
  commands::project::define_project_backup_arms(dispatcher, blocking, std::move(options));
}

// Where the Unity release commands and the direct installs go: by default
// this host itself (which lists no releases) over plain http, so nothing is
// ever downloaded; a browser test names its fake release service and its TLS
// download host, and the authority that signed the download host's
// certificate.
struct UnityServiceOptions {
  std::optional<std::string> release_service;
  std::optional<std::string> download_host;
  std::optional<std::string> hub_host;
  std::optional<std::uint16_t> hub_port;
  std::optional<fs::path> ca_file;
  std::optional<std::string> blender_release_index;
  std::optional<std::string> blender_builder;
  std::optional<std::string> blender_release_api;
  std::optional<std::string> blender_extensions;
  std::optional<std::string> code_hosting_site;
  std::optional<std::string> builtin_repositories;
  std::optional<std::string> catalog_index;
  std::optional<std::string> catalog_repositories;
  std::optional<std::string> vpmm;
  std::optional<std::string> update_host;
  std::optional<std::string> update_key;
  std::optional<std::string> program_path;
  // A warning with the toast mark logged at start, for the tests of the log-toast rule.
  bool start_toast = false;
  bool catalog_unreachable = false;
  /// The built-in repositories' addresses answer 404 (see the /__repos route).
  bool repositories_unreachable = false;

  /// The options after the interface folder; none on an unknown or incomplete one.
  static std::optional<UnityServiceOptions> parse(int argc, char** argv) {
    UnityServiceOptions o;
    for (int i = 2; i < argc; i += 2) {
      const std::string_view name = argv[i];
      if (name == "--start-toast") {
        o.start_toast = true;
        --i;
        continue;
      }
      if (name == "--catalog-unreachable") {
        o.catalog_unreachable = true;
        --i;
        continue;
      }
      if (name == "--repositories-unreachable") {
        o.repositories_unreachable = true;
        --i;
        continue;
      }
      if (i + 1 >= argc) return std::nullopt;
      const std::string value = argv[i + 1];
      if (name == "--unity-release-service") {
        o.release_service = value;
      } else if (name == "--unity-download-host") {
        o.download_host = value;
      } else if (name == "--unity-hub-host") {
        o.hub_host = value;
      } else if (name == "--unity-hub-port") {
        std::uint16_t port = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), port).ec != std::errc()) return std::nullopt;
        o.hub_port = port;
      } else if (name == "--ca-file") {
        o.ca_file = fs::path(value);
      } else if (name == "--blender-release-index") {
        o.blender_release_index = value;
      } else if (name == "--blender-builder") {
        o.blender_builder = value;
      } else if (name == "--blender-release-api") {
        o.blender_release_api = value;
      } else if (name == "--blender-extensions") {
        o.blender_extensions = value;
      } else if (name == "--code-hosting-site") {
        o.code_hosting_site = value;
      } else if (name == "--builtin-repositories") {
        o.builtin_repositories = value;
      } else if (name == "--catalog-index") {
        o.catalog_index = value;
      } else if (name == "--catalog-repositories") {
        o.catalog_repositories = value;
      } else if (name == "--vpmm") {
        o.vpmm = value;
      } else if (name == "--update-host") {
        o.update_host = value;
      } else if (name == "--update-key") {
        o.update_key = value;
      } else if (name == "--program-path") {
        o.program_path = value;
      } else {
        return std::nullopt;
      }
    }
    return o;
  }

  /// The services record of the release commands, for a host listening on `port`.
  [[nodiscard]] commands::unity_versions::ReleaseServices services(int port) const {
    const std::string self = fmt::format("http://127.0.0.1:{}", port);
    auto services = commands::unity_versions::ReleaseServices::at(release_service.value_or(self));
    services.unity_download_host = download_host.value_or("127.0.0.1");
    services.unity_hub_installer_host = hub_host.value_or("127.0.0.1");
    services.unity_hub_installer_port = hub_port.value_or(static_cast<std::uint16_t>(port));
    return services;
  }

  /// The Blender area's addresses, for a host listening on `port`.
  [[nodiscard]] orvandel::blender::BlenderEndpoints blender_endpoints(int port) const {
    const std::string self = fmt::format("http://127.0.0.1:{}", port);
    orvandel::blender::BlenderEndpoints endpoints;
    endpoints.set_release_index_origin(blender_release_index.value_or(self));
    endpoints.set_builder_origin(blender_builder.value_or(self));
    endpoints.set_release_api_origin(blender_release_api.value_or(self));
    endpoints.set_extensions_origin(blender_extensions.value_or(self));
    endpoints.set_code_hosting_site_origin(code_hosting_site.value_or(self));
    return endpoints;
  }

  /// The self-updater's host: the origin given, else this host's own paths
  /// that answer 404; the key releases are signed with (none unless given).
  /// The running program is this host's (or the path given), a portable copy
  /// unless a test registers its folder.
  [[nodiscard]] orvandel::updater::UpdateEndpoints update_endpoints(int port) const {
    auto endpoints = orvandel::updater::UpdateEndpoints::at(
        update_host.value_or(fmt::format("http://127.0.0.1:{}/__test/none", port)));
    endpoints.public_key = update_key.value_or("");
    endpoints.program_path = program_path;
    return endpoints;
  }

  /// The catalog's sources: the addresses given, else this host's own paths,
  /// so that nothing it does leaves the machine. They answer empty documents, as
  /// services with nothing published yet would (a page that does not test the
  /// catalog then shows no source errors), or 404 with --catalog-unreachable.
  [[nodiscard]] commands::environment::catalog::CatalogEndpoints catalog_endpoints(int port) const {
    const std::string base = fmt::format("http://127.0.0.1:{}/__test/{}", port, catalog_unreachable ? "none" : "empty");
    commands::environment::catalog::CatalogEndpoints endpoints;
    endpoints.catalog_index_base = catalog_index.value_or(base + "/catalog");
    endpoints.repository_list_url = catalog_repositories.value_or(base + "/repositories.txt");
    endpoints.vpmm_base = vpmm.value_or(base + "/vpmm");
    // Its servers are on 127.0.0.1.
    endpoints.allow_private_hosts = true;
    return endpoints;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit fails with EFBIG, reported as a full
  // disk is, instead of ending the program. A handler, not SIG_IGN, so that
  // the programs started from here get the default again.
  struct sigaction on_size_limit {};
  on_size_limit.sa_handler = [](int) {};
  ::sigemptyset(&on_size_limit.sa_mask);
  (void)::sigaction(SIGXFSZ, &on_size_limit, nullptr);
  const auto unity_options = argc >= 2 ? UnityServiceOptions::parse(argc, argv) : std::nullopt;
  if (!unity_options) {
    std::fprintf(stderr,
                 "usage: orvandel-testhost <interface folder> [--unity-release-service <origin>] "
                 "[--unity-download-host <host>] [--unity-hub-host <host>] [--unity-hub-port <port>] "
                 "[--ca-file <file>] [--blender-release-index <origin>] [--blender-builder <origin>] "
                 "[--blender-release-api <origin>] [--blender-extensions <origin>] [--code-hosting-site <origin>] "
                 "[--builtin-repositories <origin>] [--catalog-index <origin>] "
                 "[--catalog-repositories <url>] [--vpmm <origin>] [--update-host <origin>] [--update-key <base64>]\n"
                 "  [--program-path <path>] [--start-toast] [--catalog-unreachable] [--repositories-unreachable]\n");
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  EventLog log;
  httplib::Server server;
  // Each open page holds one event stream; leave room for the other requests.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // An answer goes out as its header and its body: with Nagle's algorithm on,
  // the body waited for the client's delayed acknowledgement of the header,
  // about 40 ms on every other call.
  server.set_tcp_nodelay(true);
  // Bound first: the addresses of the repositories built into the program
  // are this host's (or those below the origin a test names), so that
  // nothing here ever asks the internet for them.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  const std::string repositories_base =
      unity_options->builtin_repositories.value_or(fmt::format("http://127.0.0.1:{}/__repos", port));
  auto official_repository = support::url::Url::parse(repositories_base + "/official?download");
  auto curated_repository = support::url::Url::parse(repositories_base + "/curated?download");
  if (!official_repository || !curated_repository) {
    std::fprintf(stderr, "orvandel-testhost: --builtin-repositories needs an origin\n");
    return 2;
  }
  velmoth_vpm::environment::BuiltinRepositoryUrls builtin_repositories{std::move(*official_repository),
                                                                       std::move(*curated_repository)};
  // The configuration's file work; it outlives the application's state.
  support::tasks::Pool blocking({.name = "testhost-blocking"});

  shell::Backend backend;
  backend.create_window = [](const shell::WindowOptions&) -> std::expected<void, shell::ShellError> { return {}; };
  backend.window_op = [&log](std::string_view window, shell::WindowOp) -> std::expected<void, shell::ShellError> {
    log.record(fmt::format("window-op:{}", window));
    return {};
  };
  // The main window at (40, 30) with a 640 × 400 client area, for the glass backdrop.
  backend.window_state = [](std::string_view) -> std::expected<shell::WindowState, shell::ShellError> {
    shell::WindowState state;
    state.visible = true;
    state.inner_size = shell::Size{640, 400};
    state.inner_position = shell::Position{40, 30};
    return state;
  };
  backend.eval = [](std::string_view, std::string_view) -> std::expected<void, shell::ShellError> { return {}; };
  backend.deliver_event = [&log](std::string_view, std::string_view name, std::string_view payload) -> std::expected<void, shell::EmitError> {
    log.push_event(name, payload);
    return {};
  };
  backend.exit = [&log](int code) { log.record(fmt::format("exit:{}", code)); };
  backend.webview_version = [] { return std::string("test host"); };

  auto app = shell::App::create(std::move(backend));
  support::tasks::Pool workers;
  // The interface configuration of the data folder ($LOCALAPPDATA, which the
  // browser tests point at a fresh folder holding the gui-config.json they
  // start with), as the program's setup step manages it.
  if (auto io = velmoth_vpm::io::DefaultEnvironmentIo::for_local_app_data()) {
    auto gui_config = std::make_shared<state::GuiConfigState>(*io, blocking);
    // The stored versions folder, as the program's setup step applies it.
    if (const auto& chosen = gui_config->get()->config.blender_versions_dir_override) {
      const std::string_view trimmed = support::text::trim_white_space(*chosen);
      if (!trimmed.empty()) blender::set_versions_dir_override(std::string(trimmed));
    }
    // The glass starts off, as the program's setup step leaves it.
    if (gui_config->get()->config.window_glass != 0) {
      auto guard = gui_config->load_mut();
      guard.config.window_glass = 0;
      (void)std::move(guard).save();
    }
    (void)app->state().manage_shared(std::move(gui_config));
    // The project list works on the creator tool's settings and project
    // database of the same folder.
    (void)app->state().manage_shared(std::make_shared<state::SettingsState>());
    (void)app->state().manage_shared(std::make_shared<commands::environment::projects::ProjectListState>(
        commands::environment::projects::ProjectListServices::on(blocking, workers)));
    (void)app->state().manage(std::move(*io));
  }
  // The repository commands: the package cache they empty, the shared HTTP
  // client, and dialogs that answer as a cancelled one does (no file is
  // ever chosen here).
  (void)app->state().manage_shared(std::make_shared<state::PackagesState>(
      workers, support::tasks::Clock{},
      state::PackageSources::environment(workers, support::tasks::Clock{}, builtin_repositories)));
  (void)app->state().manage_shared(std::make_shared<state::ChangesState>());
  (void)app->state().manage_shared(std::make_shared<state::UpdaterState>());
  (void)app->state().manage_shared(std::make_shared<templates::TemplatesState>());
  // The Blender processes the launches started, none at first.
  (void)app->state().manage_shared(std::make_shared<state::RunningBlenderState>());
  (void)app->state().manage_shared(std::make_shared<commands::environment::settings::ZurRegistrations>());
  {
    support::http::ClientOptions http_options;
    http_options.ca_file = unity_options->ca_file;
    if (auto client = state::new_http_client(std::move(http_options))) (void)app->state().manage(std::move(*client));
  }
  // File dialogs take the answers queued through /__test/dialog, else answer as cancelled;
  // each is recorded with its options for /__test/dialogs.
  auto next_dialog_answer = [&log](std::string_view kind, const shell::FileDialogOptions& options) {
    std::lock_guard lock(log.mutex);
    log.dialogs_opened.push_back(dialog_record(kind, options));
    if (log.dialog_answers.empty()) return std::vector<fs::path>();
    auto answer = std::move(log.dialog_answers.front());
    log.dialog_answers.erase(log.dialog_answers.begin());
    return answer;
  };
  auto first_or_none = [](std::vector<fs::path> paths) {
    return paths.empty() ? std::optional<fs::path>() : std::optional<fs::path>(std::move(paths.front()));
  };
  shell::Dialogs cancelled_dialogs;
  cancelled_dialogs.pick_files = [next_dialog_answer](std::string_view, const shell::FileDialogOptions& o) {
    return next_dialog_answer("pick_files", o);
  };
  cancelled_dialogs.pick_folder = [=](std::string_view, const shell::FileDialogOptions& o) {
    return first_or_none(next_dialog_answer("pick_folder", o));
  };
  cancelled_dialogs.pick_folders = [next_dialog_answer](std::string_view, const shell::FileDialogOptions& o) {
    std::vector<shell::PickedEntry> picked;
    for (auto& path : next_dialog_answer("pick_folders", o)) picked.emplace_back(std::move(path));
    return picked;
  };
  cancelled_dialogs.save_file = [=](std::string_view, const shell::FileDialogOptions& o) {
    return first_or_none(next_dialog_answer("save_file", o));
  };
  cancelled_dialogs.message = [](std::string_view, shell::MessageKind, std::string_view, std::string_view) {};
  // A confirmation takes the answer queued through /__test/confirm, else no;
  // each is recorded with its title and text for /__test/confirms.
  cancelled_dialogs.confirm = [&log](std::string_view, std::string_view title, std::string_view text) {
    std::string record = "{\"title\":";
    json::write_string(record, title);
    record += ",\"text\":";
    json::write_string(record, text);
    record += "}";
    std::lock_guard lock(log.mutex);
    log.confirms_asked.push_back(std::move(record));
    if (log.confirm_answers.empty()) return false;
    const bool yes = log.confirm_answers.front();
    log.confirm_answers.erase(log.confirm_answers.begin());
    return yes;
  };
  (void)app->state().manage(std::move(cancelled_dialogs));
  // The desktop hand-over and the priority layer record what they are asked
  // ("open:<text>", "reveal:<text>", "priority:<nice value>"); nothing is opened.
  (void)app->state().manage(commands::util::Opener{
      .open = [&log](std::string_view item) -> commands::util::IoResult { log.record(fmt::format("open:{}", item)); return {}; },
      .reveal = [&log](std::string_view path) -> commands::util::IoResult { log.record(fmt::format("reveal:{}", path)); return {}; },
  });
  (void)app->state().manage(platform::os::PriorityLayer{
      .reachable = [](int) { return true; },
      .set_nice = [&log](int nice) { log.record(fmt::format("priority:{}", nice)); },
  });
  commands::Dispatcher dispatcher(workers);
  define_scripted_arms(dispatcher, log);
  // The glass backdrop over a prepared screen: a gradient of the chosen shade.
  (void)app->state().manage(
      shell::ScreenCapture{.capture = [&log](const shell::ScreenRect& rect) -> std::optional<std::string> {
        std::optional<int> shade;
        {
          std::lock_guard lock(log.mutex);
          log.ops.emplace_back("capture");
          shade = log.screen_shade;
        }
        if (!shade) return std::nullopt;
        std::string pixels(std::size_t{rect.width} * rect.height * 4, '\0');
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
          const std::size_t x = (i / 4) % rect.width;
          pixels[i] = static_cast<char>((x + static_cast<std::size_t>(*shade)) & 0xffU);
          pixels[i + 1] = static_cast<char>((*shade * 7) & 0xff);
          pixels[i + 2] = static_cast<char>(((i / 4) / rect.width) & 0xffU);
        }
        return pixels;
      }});
  commands::glass::define_glass_arms(dispatcher, blocking);
  // The real preference commands; they take the place of any scripted answer.
  commands::environment::config::define_config_arms(dispatcher);
  // The installed themes, in the data folder's velmoth/themes.
  commands::themes::define_theme_arms(dispatcher, blocking);
  // The installed plugins, in the data folder's velmoth/plugins.
  commands::plugins::define_plugin_arms(dispatcher, blocking);
  // A plugin file's backups and their restore: what a test chose, else the real ones.
  for (const char* name : {"plugin_list_backups", "plugin_restore_backup"}) {
    (void)dispatcher.define(name, scripted_or(log, name, dispatcher.arm(name)));
  }
  // The repository list, checks, import and export, on the same folder's settings.
  commands::environment::packages::define_repository_arms(dispatcher, blocking);
  commands::environment::projects::define_project_arms(dispatcher);
  // The real name check (in place of the scripted-only arm above), unless a
  // test chose its answer.
  (void)dispatcher.define(
      "environment_check_project_name",
      scripted_or(log, "environment_check_project_name", dispatcher.arm("environment_check_project_name")));
  define_gated_copy_arms(dispatcher, log);
  // The project log commands, on the logs of the same data folder.
  commands::project_logs::define_project_logs_arms(dispatcher, blocking);
  commands::environment::projects::define_project_attribute_arms(dispatcher, blocking);
  commands::project::define_project_unity_arms(dispatcher, blocking);
  commands::project::define_project_launch_arms(dispatcher, blocking);
  commands::project::define_project_package_arms(dispatcher, blocking);
  commands::project::define_project_apply_arms(dispatcher, blocking);
  define_gated_backup_arms(dispatcher, blocking, log);
  commands::project::define_project_sync_arms(dispatcher, blocking);
  commands::project_health::define_project_health_arms(dispatcher, blocking);
  // The settings page reply, its preferences and folder pickers (the pickers meet the cancelled dialogs).
  commands::environment::settings::define_settings_arms(dispatcher, blocking);
  // The installed editors: the fake editors a test names, else the real list.
  (void)dispatcher.define("environment_unity_versions",
                          scripted_or(log, "environment_unity_versions", dispatcher.arm("environment_unity_versions")));
  commands::environment::settings::define_editor_picker_arms(dispatcher, blocking);
  commands::environment::unity_hub::define_unity_hub_arms(dispatcher);
  commands::environment::templates::define_template_arms(dispatcher, blocking);
  commands::environment::catalog::define_catalog_arms(dispatcher, blocking);
  // The missing dependencies dialog's catalog: what a test chose, else the real one.
  (void)dispatcher.define("catalog_fetch_swr",
                          scripted_or(log, "catalog_fetch_swr", dispatcher.arm("catalog_fetch_swr")));
  // The utility commands: opening paths and links, the picker, the cache folder, crash reports, the version.
  commands::util::define_util_arms(dispatcher, blocking);
  commands::updates::define_updates_arms(dispatcher);
  // The update status and the release notes: what a test chose, else the real ones.
  for (const char* name : {"util_check_for_update", "updates_list", "updates_last_seen_get", "updates_mark_seen",
                           "updates_release_history"}) {
    (void)dispatcher.define(name, scripted_or(log, name, dispatcher.arm(name)));
  }
  commands::unity_versions::define_unity_versions_arms(dispatcher, blocking);
  commands::unity_versions::define_hub_location_arms(dispatcher, blocking);
  // Uninstalling editors and modules, on the project database of the same data folder.
  commands::unity_versions::define_uninstall_arms(dispatcher, blocking);
  // Direct installs of editors, modules and Unity Hub: downloads go to the
  // managed hosts (see UnityServiceOptions).
  commands::unity_versions::define_unity_install_arms(dispatcher, blocking);
  commands::package_presets::define_package_presets_arms(dispatcher, blocking);
  commands::unity_package_library::define_unity_package_library_arms(dispatcher, blocking);
  // The collections, on the collections file of the same data folder.
  commands::collections::define_collections_arms(dispatcher, blocking);
  // The backup listings: what a test chose, else the real ones.
  (void)dispatcher.define("project_list_backups",
                          scripted_or(log, "project_list_backups", dispatcher.arm("project_list_backups")));
  (void)dispatcher.define("collections_list_backups",
                          scripted_or(log, "collections_list_backups", dispatcher.arm("collections_list_backups")));
  // The restore: what a test chose, else the real one.
  (void)dispatcher.define("collections_restore_backup",
                          scripted_or(log, "collections_restore_backup", dispatcher.arm("collections_restore_backup")));
  // The Blender area on the data folder's versions folder; the installed
  // list answers what a test chose, when it chose one.
  // The scan without roots searches the private home only, so that it ends at once.
  {
    commands::blender::BlenderArmsOptions blender_options;
    if (auto home = platform::known_folder::home()) blender_options.detect.scan_default_roots = {*home};
    commands::blender::define_blender_arms(dispatcher, blocking, std::move(blender_options));
  }
  (void)dispatcher.define(
      "blender_detect_system_installs",
      scripted_or(log, "blender_detect_system_installs", dispatcher.arm("blender_detect_system_installs")));
  (void)dispatcher.define("blender_versions_available",
                          scripted_or(log, "blender_versions_available", dispatcher.arm("blender_versions_available")));
  (void)dispatcher.define("blender_versions_installed",
                          scripted_or(log, "blender_versions_installed", dispatcher.arm("blender_versions_installed")));
  for (const char* name :
       {"blender_installed_versions_detailed", "blender_installed_version_sizes", "blender_version_list_backups",
        "blender_version_restore_backup", "blender_version_backup"}) {
    (void)dispatcher.define(name, scripted_or(log, name, dispatcher.arm(name)));
  }
  // The user package folders of the settings, their picker (the scripted dialogs) and the
  // search for the projects that use a package.
  commands::environment::packages::define_user_package_arms(dispatcher, blocking);
  // The new-project flow's commands: what a test chose, else the real ones.
  for (const char* name :
       {"environment_project_creation_information", "environment_create_project", "unity_get_installed_modules"}) {
    (void)dispatcher.define(name, scripted_or(log, name, dispatcher.arm(name)));
  }
  // The deep link waiting for the page: the program's, unless a test chose one.
  (void)dispatcher.define(
      "deep_link_take_add_repository",
      scripted_or(log, "deep_link_take_add_repository", dispatcher.arm("deep_link_take_add_repository")));
  commands::install_command_handler(*app, dispatcher);
  app->handle_setup();
  shell::WindowOptions options;
  options.label = "main";
  options.url = "/";
  if (!app->create_window(options)) return 1;
  // The program's logger: entries go to the ring of recent entries and, as
  // "log" events, to the page.
  shell::AppHandleSlot log_slot;
  log_slot.store(app);
  if (auto receiver = logging::initialize_logger()) {
    logging::attach_consumer(*receiver);
    std::thread([receiver = *receiver, &log_slot] {
      logging::LogThreadOptions o;
      o.write_stderr = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); };
      o.app = &log_slot;
      logging::run_log_thread(receiver, std::move(o));
    }).detach();
  }
  // With --start-toast, one warning that the page's log-toast rule shows at start.
  if (unity_options->start_toast)
    support::log::warn("orvandel::testhost", support::log::Keys{.gui_toast = true}, "test host started");

  server.Post(R"(/__ipc/([A-Za-z0-9_:|-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.matches[1];
    auto args = json::parse(req.body.empty() ? std::string_view("{}") : std::string_view(req.body));
    if (!args) {
      res.status = 400;
      res.set_content("\"unreadable arguments\"", "application/json");
      return;
    }
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answered = promise->get_future();
    shell::IncomingCall call;
    call.command = command;
    call.payload = shell::Payload{std::move(*args), std::nullopt, req.body.empty() ? std::string("{}") : req.body};
    call.webview = "main";
    call.token = app->main_page_token();
    call.answer = [promise](bool ok, std::string body) { promise->set_value({ok, std::move(body)}); };
    app->handle_call(std::move(call));
    auto [ok, body] = answered.get();
    res.status = ok ? 200 : 400;
    send_uncompressed(res, std::move(body), "application/json");
  });
  server.Post(R"(/__emit/([A-Za-z0-9_:/-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    auto emitted = app->handle_page_emit("main", req.matches[1].str(), req.body.empty() ? "null" : req.body);
    res.status = emitted ? 204 : 400;
  });
  server.Get("/__events", [&](const httplib::Request& req, httplib::Response& res) {
    // Each event carries its number as its id: a stream that reconnects goes
    // on after the last event it had instead of hearing every event again.
    std::size_t resume = 0;
    std::size_t others_from = 0;
    const std::string last = req.get_header_value("Last-Event-ID");
    if (!last.empty()) {
      std::from_chars(last.data(), last.data() + last.size(), resume);
    } else {
      std::lock_guard lock(log.mutex);
      others_from = log.page_start;
    }
    auto sent = std::make_shared<std::size_t>(resume);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [&log, sent, others_from](std::size_t, httplib::DataSink& sink) {
      std::string out;
      {
        std::unique_lock lock(log.mutex);
        log.changed.wait_for(lock, std::chrono::seconds(1), [&] { return log.events.size() > *sent; });
        for (std::size_t i = *sent; i < log.events.size(); ++i) {
          if (i < others_from && !log.events[i].log) continue;
          out += fmt::format("id: {}\ndata: {}\n\n", i + 1, log.events[i].line);
        }
        *sent = std::max(*sent, log.events.size());
      }
      if (out.empty()) out = ": keep-alive\n\n";
      return sink.write(out.data(), out.size());
    });
  });
  server.Get("/__test/ops", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(log.mutex);
    std::string out = "[";
    for (std::size_t i = 0; i < log.ops.size(); ++i) {
      if (i) out += ",";
      json::write_string(out, log.ops[i]);
    }
    res.set_content(out + "]", "application/json");
  });
  server.Get(R"(/__asset/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    const context::AssetFileResponse answer = context::serve_asset_file("/" + req.matches[1].str());
    res.status = answer.status;
    if (answer.status == 200) res.set_content(answer.body, answer.content_type);
  });
  server.Get("/__test/confirms", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(log.mutex);
    std::string out = "[";
    for (std::size_t i = 0; i < log.confirms_asked.size(); ++i) {
      if (i) out += ",";
      out += log.confirms_asked[i];
    }
    res.set_content(out + "]", "application/json");
  });
  server.Get("/__test/dialogs", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(log.mutex);
    std::string out = "[";
    for (std::size_t i = 0; i < log.dialogs_opened.size(); ++i) {
      if (i) out += ",";
      out += log.dialogs_opened[i];
    }
    res.set_content(out + "]", "application/json");
  });
  server.Post(R"(/__test/answer/([a-z0-9_]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!req.body.empty() && !json::parse(req.body)) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(log.mutex);
    if (req.body.empty()) log.scripted.erase(req.matches[1].str());
    else log.scripted[req.matches[1].str()] = req.body;
    res.status = 204;
  });
  server.Post(R"(/__test/fail/([a-z0-9_]+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(log.mutex);
    if (req.body.empty())
      log.scripted_failures.erase(req.matches[1].str());
    else
      log.scripted_failures[req.matches[1].str()] = req.body;
    res.status = 204;
  });
  server.Post(R"(/__test/event/([a-z0-9-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!json::parse(req.body)) {
      res.status = 400;
      return;
    }
    log.push_event(req.matches[1].str(), req.body);
    res.status = 204;
  });
  server.Post(R"(/__test/events/([a-z0-9-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    const json::Array* list = body ? body->if_array() : nullptr;
    if (!list) {
      res.status = 400;
      return;
    }
    for (const auto& payload : *list) log.push_event(req.matches[1].str(), json::to_compact(payload));
    res.status = 204;
  });
  server.Post("/__test/drop", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    auto drop = body ? shell::FileDrop::from_json(*body) : std::nullopt;
    if (!drop) {
      res.status = 400;
      return;
    }
    res.status = app->emit(shell::file_drop_event, drop->to_json()) ? 204 : 500;
  });
  server.Post("/__test/finish", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(log.mutex);
      log.finish_requested = true;
    }
    log.finish.notify_all();
    res.status = 204;
  });
  server.Post("/__test/screen", [&](const httplib::Request& req, httplib::Response& res) {
    std::optional<int> shade;
    if (req.body != "none") {
      int value = 0;
      auto [end, ec] = std::from_chars(req.body.data(), req.body.data() + req.body.size(), value);
      if (ec != std::errc() || end != req.body.data() + req.body.size()) {
        res.status = 400;
        return;
      }
      shade = value;
    }
    std::lock_guard lock(log.mutex);
    log.screen_shade = shade;
    res.status = 204;
  });
  server.Post("/__test/confirm", [&](const httplib::Request& req, httplib::Response& res) {
    auto answer = json::parse(req.body);
    const std::optional<bool> yes = answer ? answer->as_bool() : std::nullopt;
    if (!yes) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(log.mutex);
    log.confirm_answers.push_back(*yes);
    res.status = 204;
  });
  server.Post("/__test/dialog", [&](const httplib::Request& req, httplib::Response& res) {
    auto list = json::parse(req.body);
    const json::Array* items = list ? list->if_array() : nullptr;
    if (!items) {
      res.status = 400;
      return;
    }
    std::vector<fs::path> paths;
    for (const auto& item : *items) {
      const auto* text = item.if_string();
      if (!text) {
        res.status = 400;
        return;
      }
      paths.emplace_back(std::string_view(*text));
    }
    std::lock_guard lock(log.mutex);
    log.dialog_answers.push_back(std::move(paths));
    res.status = 204;
  });
  // The built-in repositories' addresses: an empty repository each, as a
  // service with nothing published would answer, so that a page that does not
  // test them shows no download error (its toast animated on every page of
  // every test). With --repositories-unreachable no index here, as for a host
  // the program cannot reach, so that the caches a test writes stay as they are.
  server.Get(R"(/__repos/(official|curated))", [unreachable = unity_options->repositories_unreachable](
                                                   const httplib::Request& req, httplib::Response& res) {
    if (unreachable) {
      res.status = 404;
      res.set_content("no repository here", "text/plain");
      return;
    }
    const bool official = req.matches[1] == "official";
    res.set_content(fmt::format(R"({{"name":"{}","id":"{}","author":"orvandel-testhost","packages":{{}}}})",
                                official ? "Official" : "Curated",
                                official ? velmoth_vpm::environment::official_repository_id
                                         : velmoth_vpm::environment::curated_repository_id),
                    "application/json");
  });
  // The catalog's remote sources: nothing here, as for a service the program
  // cannot reach.
  server.Get(R"(/__test/none/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nothing here", "text/plain");
  });
  server.Get(R"(/__test/empty/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.matches[1];
    if (path == "catalog/index.json" || path == "vpmm/index.json") {
      res.set_content(R"({"packages":{}})", "application/json");
    } else if (path == "repositories.txt") {
      res.set_content("", "text/plain");
    } else if (path == "vpmm/api/search/packages") {
      res.set_content(req.has_param("name") ? R"({"results":[]})" : R"({"results":[],"total":0,"nextCursor":null})",
                      "application/json");
    } else {
      res.status = 404;
      res.set_content("nothing here", "text/plain");
    }
  });
  const fs::path licenses_file = [] {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "licenses.json";
  }();
  server.Post("/__test/licenses", [&](const httplib::Request& req, httplib::Response& res) {
    int status = 200;
    int delay = 0;
    if (!req.body.empty() && std::sscanf(req.body.c_str(), "%d %d", &status, &delay) != 2) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(log.mutex);
    log.licenses_status = status;
    log.licenses_delay_ms = delay;
    res.status = 204;
  });
  server.Get("/assets/licenses.json", [&](const httplib::Request&, httplib::Response& res) {
    int status = 200;
    int delay = 0;
    {
      std::lock_guard lock(log.mutex);
      status = log.licenses_status;
      delay = log.licenses_delay_ms;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    res.status = status;
    if (status == 200) send_uncompressed(res, read_file(licenses_file), "application/json");
    log.record(fmt::format("licenses:{}", status));
  });
  // The plugin scheme's real handler, given the request target as received
  // (percent escapes and dot segments untouched).
  server.Get(R"(/__test/plugin/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view prefix = "/__test/plugin";
    shell::SchemeRequest request;
    request.scheme = "orvandel-plugin";
    request.uri = std::string_view(req.target).starts_with(prefix) ? req.target.substr(prefix.size()) : "/";
    shell::SchemeResponse answer;
    commands::plugins::plugin_asset_protocol(
        *app, std::move(request), shell::SchemeResponder([&](shell::SchemeResponse r) { answer = std::move(r); }));
    res.status = answer.status;
    std::string type = "application/octet-stream";
    for (auto& [name, value] : answer.headers) {
      if (name == "Content-Type") {
        type = value;
      } else {
        res.set_header(name, value);
      }
    }
    send_uncompressed(res, std::move(answer.body), type);
  });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    fs::path rel = fs::path(req.path).relative_path().lexically_normal();
    fs::path file = root / rel;
    std::error_code ec;
    const bool inside = !rel.empty() && *rel.begin() != "..";
    if (!inside || !fs::is_regular_file(file, ec)) file = root / "index.html";
    std::string body = read_file(file);
    if (file.filename() == "index.html") {
      const std::string nonce = new_nonce();
      body = context::insert_nonce_placeholders(body);
      const std::string_view placeholder = context::nonce_placeholder;
      for (std::size_t at; (at = body.find(placeholder)) != std::string::npos;) body.replace(at, placeholder.size(), nonce);
      std::string hashes;
      for (const auto& script : context::inline_scripts(body)) hashes += " " + context::sha256_source(script);
      res.set_header("Content-Security-Policy", csp(nonce, hashes));
      res.set_header("Cache-Control", "no-store");
      std::lock_guard lock(log.mutex);
      log.page_start = log.events.size();
    }
    send_uncompressed(res, std::move(body), content_type(file));
  });

  // The release commands and the direct installs never reach the internet (see UnityServiceOptions).
  if (!app->state().manage(unity_options->services(port))) return 1;
  if (!app->state().manage(unity_options->blender_endpoints(port))) return 1;
  if (!app->state().manage(unity_options->catalog_endpoints(port))) return 1;
  if (!app->state().manage(unity_options->update_endpoints(port))) return 1;
  // The connection checks probe the same built-in repositories as the package list.
  if (!app->state().manage(builtin_repositories)) return 1;
  std::printf("listening on %d\n", port);
  std::fflush(stdout);
  // The project log commands send their events through this slot.
  commands::project_logs::app_handle().store(app);
  server.listen_after_bind();
  commands::project_logs::app_handle().reset();
  return 0;
}
