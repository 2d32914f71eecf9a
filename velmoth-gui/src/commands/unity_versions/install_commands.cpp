/*
 * Turns the two Unity install calls into background runs. Each arm first resolves managed state
 * and reads its arguments, so a missing state or bad argument is returned before anything starts.
 * It then fills a services value and hands a start callback to `run_async_command`. For an editor,
 * that callback validates the arguments into a request and wraps it in a closure for the install
 * run; for the Hub, the closure also settles the destination. Both arms share one immutable
 * options value and the blocking pool, which must outlive the dispatcher's arms.
 */
#include <orvandel/commands/unity_versions/install_commands.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/long_running.hpp>
#include <orvandel/commands/unity_versions/install_dir.hpp>
#include <orvandel/commands/unity_versions/install_hub.hpp>
#include <orvandel/commands/unity_versions/release_list.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::unity_versions {

namespace fs = std::filesystem;
namespace known_folder = platform::known_folder;
using support::tasks::Pool;

namespace {

// Compares against literal ASCII ranges rather than using `isalnum`, so the result doesn't depend
// on the locale, and every byte of a multi-byte UTF-8 character is refused. `dot` is the one
// difference between version names and module ids.
bool plain_char(char c, bool dot) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         (dot && c == '.');
}

CommandError refusal(std::string message) { return CommandError::unrecoverable_message(std::move(message)); }

/// The interface configuration's file text; empty when it cannot be read.
std::string config_text(const state::GuiConfigState& config, Pool& blocking) {
  const fs::path path = config.get()->path;
  // The file is read on the blocking pool, not on the calling thread. `path` is captured by
  // reference, so it has to stay alive until the read has ended.
  auto text = support::tasks::run_blocking(blocking, [&path]() -> std::string {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  });
  // A read that failed to run gives the same empty text as a file that can't be opened, so callers
  // can't tell either from an empty configuration.
  return text ? std::move(*text) : std::string();
}

ReleaseServices install_services_of(const Invocation& in) {
  // A managed `ReleaseServices` replaces the default one as a whole; without an app or such a
  // state, the defaults apply.
  const ReleaseServices* managed = in.call.app ? in.call.app->try_state<ReleaseServices>() : nullptr;
  return managed ? *managed : ReleaseServices{};
}

fs::path temporary_folder(const UnityInstallArmsOptions& options) {
  if (!options.temporary_folder.empty()) return options.temporary_folder;
  // The error-code overload keeps a missing or unusable temporary folder from throwing; "/tmp" is
  // then used without checking that it exists.
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : folder;
}

/// Gives a command its arm; a name missing from the command table is a
/// programming error, logged.
void define_arm(Dispatcher& dispatcher, std::string_view name, Arm arm) {
  if (auto defined = dispatcher.define(name, std::move(arm)); !defined) {
    support::log::error(commands_target, "could not define {}: {}", name, defined.error());
  }
}

}  // namespace

bool is_plain_version_name(std::string_view version) {
  // The version becomes a folder name below the install base. Dots are allowed in it, so "." and
  // ".." have to be refused by name: they would lead to the base itself or its parent.
  // "2022.3.6f1" passes, while "2022/3" fails at the slash.
  if (version.empty() || version == "." || version == "..") return false;
  for (const char c : version) {
    if (!plain_char(c, true)) return false;
  }
  return true;
}

bool is_plain_module_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    if (!plain_char(c, false)) return false;
  }
  return true;
}

// Checks the arguments and settles the install folder without touching the editor or starting a
// download. With `unity_path` the folder is derived from that path and the override is ignored;
// without it, the folder is the override or the default base plus the version.
std::expected<EditorInstallRequest, CommandError> editor_install_request(
    std::string version, std::vector<std::string> modules, const std::optional<std::string>& unity_path,
    const std::optional<std::string>& install_dir_override,
    const std::function<std::expected<fs::path, support::error::IoError>()>& program_files) {
  if (!is_plain_version_name(version)) {
    return std::unexpected(
        refusal(fmt::format("invalid version {}: only ASCII letters, digits, \".\", \"-\" and \"_\" are allowed",
                            support::text::debug_string(version))));
  }
  // An empty list passes, and duplicate ids are kept in their given order.
  for (const std::string& id : modules) {
    if (!is_plain_module_id(id)) {
      return std::unexpected(
          refusal(fmt::format("invalid module id {}: only ASCII letters, digits, \"-\" and \"_\" are allowed",
                              support::text::debug_string(id))));
    }
  }
  // `version` and `modules` are moved from here on, so later code must read them through
  // `request`. A given `unity_path` is what makes the run modules-only.
  EditorInstallRequest request{std::move(version), std::move(modules), {}, unity_path.has_value()};
  if (unity_path) {
    const auto style = platform::path::native_style;
    // The install root is two levels above the executable: "/opt/2022.3.6f1/Editor/Unity" gives
    // "/opt/2022.3.6f1/Editor", then "/opt/2022.3.6f1".
    const auto editor_folder = platform::path::parent(*unity_path, style);
    if (!editor_folder) return std::unexpected(refusal("invalid Unity.exe path"));
    const auto root = platform::path::parent(*editor_folder, style);
    if (!root) return std::unexpected(refusal("Unity.exe isn't nested under a versioned install root"));
    // Having two parents doesn't make a path absolute: "a/b/Unity" gets this far and is refused
    // here.
    if (!platform::path::is_absolute(*unity_path, style)) {
      return std::unexpected(
          refusal(fmt::format("Unity.exe path must be absolute: {}", support::text::debug_string(*unity_path))));
    }
    request.install_folder = fs::path(std::string(*root));
    request.unity_path = *unity_path;
    return request;
  }
  fs::path base;
  if (auto chosen = trimmed_install_dir(install_dir_override)) {
    base = *chosen;
  } else {
    // Looked up only when no override is set, so a failing lookup can't block an install into a
    // chosen folder.
    auto folder = program_files();
    if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
    base = *folder / "Unity" / "Hub" / "Editor";
  }
  // Appending relies on the version check above: `operator/` would drop `base` if the right side
  // were an absolute path.
  request.install_folder = base / request.version;
  return request;
}

void define_unity_install_arms(Dispatcher& dispatcher, Pool& blocking, UnityInstallArmsOptions options) {
  auto shared = std::make_shared<const UnityInstallArmsOptions>(std::move(options));

  define_arm(dispatcher, "unity_install_direct", [shared, &blocking](Invocation& in) -> CommandResult {
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto channel = in.args.required_string("channel");
    if (!channel) return std::unexpected(std::move(channel.error()));
    auto version = in.args.required_string("version");
    if (!version) return std::unexpected(std::move(version.error()));
    auto modules = in.args.required_string_list("modules");
    if (!modules) return std::unexpected(std::move(modules.error()));
    auto unity_path = in.args.optional_string("unityPath");
    if (!unity_path) return std::unexpected(std::move(unity_path.error()));

    using Start = AsyncStart<std::string, std::monostate>;
    // The start callback borrows this arm's locals by reference and moves from them, so it may run
    // only once and only before the arm returns.
    auto answer = run_async_command<std::string, std::monostate>(
        in.workers, *channel, in.call.calling_window(), [&]() -> std::expected<Start, CommandError> {
          auto request = editor_install_request(
              std::move(*version), std::move(*modules), *unity_path,
              (*config)->get()->config.unity_install_dir_override,
              [&] { return known_folder::find(known_folder::KnownFolder::ProgramFiles, shared->folders); });
          if (!request) return std::unexpected(std::move(request.error()));

          InstallServices services;
          services.client = (*http)->client;
          services.services = install_services_of(in);
          // The configuration text is read again for each call, so an edited platform setting
          // takes effect on the next install.
          services.platform = installer_platform_from_config(config_text(**config, blocking));
          services.blocking = &blocking;
          services.downloads = &in.workers;
          services.clock = shared->clock;
          services.placer = shared->placer.value_or(native_placer());
          services.temporary_folder = temporary_folder(*shared);
          services.environment_root = (*io)->root();
          services.connect = shared->connect;
          services.guard = shared->guard;
          // Built before the closure below moves `request` away, because it needs the version
          // text.
          UnityInstallProgressReporter reporter(in.call.app, request->version);
          // The run can outlast this arm, so it owns its services, request and reporter by value.
          // The pools inside `services` are plain pointers and must outlive the run.
          return Start::next([services = std::move(services), request = std::move(*request),
                              reporter = std::move(reporter)](ProgressContext& context) {
            return install_unity_editor_and_modules(services, request, context, reporter);
          });
        });
    if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
    return std::move(*answer);
  });

  define_arm(dispatcher, "unity_hub_install_direct", [shared, &blocking](Invocation& in) -> CommandResult {
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    auto channel = in.args.required_string("channel");
    if (!channel) return std::unexpected(std::move(channel.error()));

    HubInstallServices services;
    services.client = (*http)->client;
    services.services = install_services_of(in);
    services.blocking = &blocking;
    services.downloads = &in.workers;
    services.clock = shared->clock;
    services.temporary_folder = temporary_folder(*shared);
    // The configuration is optional here, unlike in the editor arm: without it, or without a path
    // in it, `installer_path` keeps its default.
    if (const auto* config = in.call.app ? in.call.app->try_state<state::GuiConfigState>() : nullptr) {
      if (auto path = hub_installer_path_from_config(config_text(*config, blocking))) services.installer_path = *path;
    }
    // A failed lookup isn't returned here; the error travels into the run and becomes its result.
    auto home = known_folder::home_folder(shared->folders);

    using Start = AsyncStart<std::string, std::monostate>;
    auto answer = run_async_command<std::string, std::monostate>(
        in.workers, *channel, in.call.calling_window(), [&]() -> std::expected<Start, CommandError> {
          UnityInstallProgressReporter reporter(in.call.app, std::string(UNITY_HUB_PROGRESS_VERSION));
          // `mutable` is needed because the run sets `services.destination` on its own captured
          // copy.
          return Start::next([services = std::move(services), home = std::move(home), reporter = std::move(reporter)](
                                 ProgressContext& context) mutable -> std::expected<std::monostate, CommandError> {
            if (!home) return std::unexpected(CommandError::from_error(home.error()));
            services.destination = *home / "Applications" / "UnityHub.AppImage";
            return install_unity_hub(services, context, reporter);
          });
        });
    if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
    return std::move(*answer);
  });
}

}  // namespace orvandel::commands::unity_versions
