#include <orvandel/startup/startup.hpp>

#include <cstdio>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/command_line/command_line.hpp>
#include <orvandel/commands/blender/arms.hpp>
#include <orvandel/commands/collections/arms.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/config/arms.hpp>
#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/commands/environment/projects/arms.hpp>
#include <orvandel/commands/environment/projects/attributes.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/environment/settings/arms.hpp>
#include <orvandel/commands/environment/settings/editor_pickers.hpp>
#include <orvandel/commands/environment/settings/preferences.hpp>
#include <orvandel/commands/environment/templates/commands.hpp>
#include <orvandel/commands/environment/templates/import.hpp>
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
#include <orvandel/commands/unity_versions/install_commands.hpp>
#include <orvandel/commands/unity_versions/uninstall_commands.hpp>
#include <orvandel/commands/updates/updates.hpp>
#include <orvandel/commands/util/arms.hpp>
#include <orvandel/commands/util/cache_priority.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/commands/window_chrome.hpp>
#include <orvandel/context/shell_commands.hpp>
#include <orvandel/deep_link_support/deep_link_support.hpp>
#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/startup/panic.hpp>
#include <orvandel/startup/setup_step.hpp>
#include <orvandel/startup/uri_custom_scheme.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/updater/endpoints.hpp>
#include <orvandel/updater/install.hpp>

namespace orvandel::startup {

namespace fs = std::filesystem;
namespace json = support::json;
namespace si = platform::single_instance;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// Later starts that arrive before the application exists wait here.
struct HandOverTarget {
  std::mutex mutex;
  std::shared_ptr<shell::App> app;
  std::vector<si::HandOver> pending;
  command_line::Spawn spawn;

  void receive(si::HandOver handed) {
    std::unique_lock lock(mutex);
    if (!app) {
      pending.push_back(std::move(handed));
      return;
    }
    auto target = app;
    lock.unlock();
    command_line::single_instance_callback(target, handed.args, handed.cwd, spawn);
  }

  void attach(std::shared_ptr<shell::App> built) {
    std::vector<si::HandOver> waiting;
    {
      std::lock_guard lock(mutex);
      app = built;
      waiting.swap(pending);
    }
    for (auto& handed : waiting) command_line::single_instance_callback(built, handed.args, handed.cwd, spawn);
  }
};

/// The application's configuration until it is built.
struct Builder {
  using Registration = std::function<std::expected<void, shell::ShellError>(shell::StateRegistry&)>;
  std::vector<std::pair<std::string, Registration>> states;
  std::vector<std::pair<std::string, shell::SchemeHandler>> schemes;
  std::function<void(shell::App&)> setup_hook;

  template <class T>
  void manage(std::string name, std::shared_ptr<T> value) {
    states.emplace_back(std::move(name),
                        [value = std::move(value)](shell::StateRegistry& registry) { return registry.manage_shared(value); });
  }
};

}  // namespace

StartupServices system_services(std::vector<std::string> args) {
  StartupServices s;
  s.args = std::move(args);
  std::error_code ec;
  s.cwd = fs::current_path(ec).string();
  s.initialize_logger = [] { return logging::initialize_logger(); };
  s.start_logging = [](const fs::path& root, logging::LogReceiver receiver) {
    return logging::start_log_threads(root, std::move(receiver));
  };
  s.install_panic_hook = [] { install_panic_hook(); };
  s.find_environment = [] { return DefaultEnvironmentIo::for_local_app_data(); };
  s.new_http_client = [] { return state::new_http_client(); };
  s.single_instance = [](const si::HandOver& own,
                         si::Handler handler) -> std::expected<SingleInstanceStart, support::error::IoError> {
    auto folder = si::runtime_folder(context::identifier);
    if (!folder) {
      // A folder we cannot trust costs the hand-over, never the start: later
      // starts then open windows of their own.
      support::log::warn(startup_target, "starting without the single-instance hand-over: {}",
                         folder.error().to_string());
      return SingleInstanceStart(si::Primary{});
    }
    return si::start(*folder, own, std::move(handler));
  };
  s.seeded_repository_url = std::string(start::SEEDED_REPOSITORY_URL);
  s.unity_hub_refresh = [](auto& settings, auto& gui_config, const auto& io) {
    return commands::environment::unity_hub::update_unity_paths_from_unity_hub(settings, gui_config, io);
  };
  s.webview_cache = [] {
    auto folders = start::webview_folders();
    return folders ? std::optional(folders->cache) : std::nullopt;
  };
  s.write_stderr = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  return s;
}

int run_program(StartupServices services) {
  auto trace = [&](std::string_view step) {
    logging::timeline::mark(fmt::format("native: {}", step));
    if (services.trace) services.trace(step);
  };
  bool hooked = false;
  auto end = [&](int status) {
    if (services.end_process) services.end_process(status);
    return status;
  };
  auto fail = [&](std::string_view message) { return end(report_startup_failure(hooked, message, services.write_stderr)); };

  // 1-4: logging first, so that every later step can log.
  trace("logger");
  auto receiver = services.initialize_logger();
  if (!receiver) return fail(receiver.error());
  if (services.main_entered_ms) logging::timeline::mark_at(*services.main_entered_ms, "native: main");
  trace("environment");
  auto environment = services.find_environment();
  if (!environment) return fail("LocalAppData not found");
  trace("log threads");
  if (auto started = services.start_logging(environment->root(), std::move(*receiver)); !started) {
    return fail(started.error());
  }
  trace("panic hook");
  services.install_panic_hook();
  hooked = true;

  // 5-9: the application's configuration.
  trace("builder");
  Builder builder;
  auto runtime = std::make_unique<support::tasks::Runtime>(services.runtime);
  auto hand_over = std::make_shared<HandOverTarget>();
  support::tasks::Runtime* tasks = runtime.get();
  hand_over->spawn = [tasks](std::function<void()> work) { (void)tasks->workers().spawn(std::move(work)); };
  trace("plugin single-instance");
  trace("plugin dialogs");

  trace("state DefaultEnvironmentIo");
  auto managed_environment = services.find_environment();
  if (!managed_environment) return fail("LocalAppData not found");
  builder.manage("DefaultEnvironmentIo", std::make_shared<DefaultEnvironmentIo>(std::move(*managed_environment)));
  trace("state SharedHttpClient");
  auto http_client = services.new_http_client();
  if (!http_client) return fail("building client");
  builder.manage("SharedHttpClient", std::make_shared<state::SharedHttpClient>(std::move(*http_client)));
  trace("state SettingsState");
  builder.manage("SettingsState", std::make_shared<state::SettingsState>());
  trace("state UpdaterState");
  builder.manage("UpdaterState", std::make_shared<state::UpdaterState>());
  trace("state PackagesState");
  builder.manage("PackagesState", std::make_shared<state::PackagesState>(runtime->workers()));
  trace("state ChangesState");
  builder.manage("ChangesState", std::make_shared<state::ChangesState>());
  trace("state TemplatesState");
  builder.manage("TemplatesState", std::make_shared<state::TemplatesState>());
  trace("state RunningBlenderState");
  builder.manage("RunningBlenderState", std::make_shared<state::RunningBlenderState>());
  builder.manage("ProjectListState", std::make_shared<commands::environment::projects::ProjectListState>(
                                         commands::environment::projects::ProjectListServices::on(
                                             runtime->blocking(), runtime->workers())));
  builder.manage("TemplateImporter", std::make_shared<deep_link_support::TemplateImporter>(
                                         commands::environment::templates::template_importer(runtime->blocking())));
  builder.manage("Opener", std::make_shared<commands::util::Opener>(commands::util::Opener::system()));
  builder.manage("PriorityLayer", std::make_shared<platform::os::PriorityLayer>(platform::os::system_priority_layer()));
  builder.manage("ZurRegistrations", std::make_shared<commands::environment::settings::ZurRegistrations>());
  builder.manage("BlenderEndpoints", std::make_shared<orvandel::blender::BlenderEndpoints>());
  builder.manage("UpdateEndpoints", std::make_shared<orvandel::updater::UpdateEndpoints>(
                                        orvandel::updater::UpdateEndpoints::from_build()));

  trace("scheme velmoth");
  builder.schemes.emplace_back("velmoth", uri_custom_scheme::handle_request);
  trace("scheme orvandel-plugin");
  builder.schemes.emplace_back("orvandel-plugin", commands::plugins::plugin_asset_protocol);

  trace("command handler");
  auto dispatcher = std::make_unique<commands::Dispatcher>(runtime->workers());
  commands::window_chrome::define_window_chrome_arms(*dispatcher);
  commands::glass::define_glass_arms(*dispatcher, runtime->blocking());
  commands::themes::define_theme_arms(*dispatcher, runtime->blocking());
  commands::plugins::define_plugin_arms(*dispatcher, runtime->blocking());
  commands::package_presets::define_package_presets_arms(*dispatcher, runtime->blocking());
  commands::environment::packages::define_repository_arms(*dispatcher, runtime->blocking());
  commands::environment::config::define_config_arms(*dispatcher);
  commands::environment::projects::define_project_arms(*dispatcher);
  commands::project_logs::define_project_logs_arms(*dispatcher, runtime->blocking());
  commands::environment::projects::define_project_attribute_arms(*dispatcher, runtime->blocking());
  commands::project::define_project_unity_arms(*dispatcher, runtime->blocking());
  commands::project::define_project_launch_arms(*dispatcher, runtime->blocking());
  commands::project::define_project_package_arms(*dispatcher, runtime->blocking());
  commands::project::define_project_apply_arms(*dispatcher, runtime->blocking());
  commands::project::define_project_backup_arms(*dispatcher, runtime->blocking());
  commands::project::define_project_sync_arms(*dispatcher, runtime->blocking());
  commands::project_health::define_project_health_arms(*dispatcher, runtime->blocking());
  commands::environment::settings::define_settings_arms(*dispatcher, runtime->blocking());
  commands::environment::settings::define_editor_picker_arms(*dispatcher, runtime->blocking());
  commands::environment::unity_hub::define_unity_hub_arms(*dispatcher);
  commands::environment::templates::define_template_arms(*dispatcher, runtime->blocking());
  commands::environment::catalog::define_catalog_arms(*dispatcher, runtime->blocking());
  commands::util::define_util_arms(*dispatcher, runtime->blocking());
  commands::updates::define_updates_arms(*dispatcher);
  commands::unity_versions::define_unity_versions_arms(*dispatcher, runtime->blocking());
  commands::unity_versions::define_hub_location_arms(*dispatcher, runtime->blocking());
  // Uninstalling editors and modules.
  commands::unity_versions::define_uninstall_arms(*dispatcher, runtime->blocking());
  // Direct installs of editors, modules and Unity Hub.
  commands::unity_versions::define_unity_install_arms(*dispatcher, runtime->blocking());
  commands::unity_package_library::define_unity_package_library_arms(*dispatcher, runtime->blocking());
  commands::collections::define_collections_arms(*dispatcher, runtime->blocking());
  commands::blender::define_blender_arms(*dispatcher, runtime->blocking());

  trace("setup hook");
  start::SetupServices setup;
  setup.runtime = tasks;
  setup.find_environment = services.find_environment;
  setup.seeded_repository_url = services.seeded_repository_url;
  setup.unity_hub_refresh = services.unity_hub_refresh;
  setup.trace = services.trace;
  // The hook holds nothing that holds the application.
  builder.setup_hook = [setup, args = services.args, spawn = hand_over->spawn](shell::App& app) {
    auto handle = app.shared_from_this();
    (void)start::setup_task(handle, setup);
    command_line::process_command_line(handle, args, spawn);
  };

  // 10: the context, on a thread with a large stack.
  trace("context");
  auto created = services.create_context();
  if (!created) {
    // The one failure that does not go through the panic report.
    if (services.write_stderr) services.write_stderr(fmt::format("{}\n", context::context_failure_line));
    return end(context::context_failure_status);
  }
  auto app_context = std::make_shared<const context::AppContext>(std::move(*created));
  // The files the page loads first are decompressed while the window system
  // opens, so that serving them costs no decoding on the main thread.
  (void)runtime->blocking().spawn([app_context] {
    app_context->assets.decompress_page_files();
    logging::timeline::mark("native: page files decompressed");
  });
  // An installation that an update set aside is removed once its successor runs.
  (void)runtime->blocking().spawn([] { orvandel::updater::remove_set_aside_installations(std::nullopt); });

  // 11: the build. The single-instance plugin comes first: a later start
  // ends here.
  trace("build");
  auto instance = services.single_instance(si::HandOver{services.args, services.cwd},
                                           [hand_over](si::HandOver handed) { hand_over->receive(std::move(handed)); });
  if (!instance) return fail(fmt::format("error while building application: {}", instance.error().to_string()));
  if (std::holds_alternative<si::HandedOver>(*instance)) {
    trace("handed over");
    support::log::flush();
    return end(0);
  }
  auto listener = std::move(std::get<si::Primary>(*instance).listener);
  logging::timeline::mark("native: single instance held");
  // The web view's engine keeps its caches there: they go while the window
  // system opens, before the engine starts. Only the first copy removes
  // them; a later start would take them from under the running one.
  auto caches_cleared = runtime->blocking().spawn([find_cache = services.webview_cache] {
    if (!find_cache) return;
    if (auto base = find_cache()) start::clear_stale_webview_caches(*base);
  });
  auto shell = services.create_shell(app_context);
  (void)caches_cleared.join();
  logging::timeline::mark("native: shell made");
  if (!shell) return fail(fmt::format("error while building application: {}", shell.error().to_string()));
  if (shell->warm_up) shell->warm_up();
  const std::shared_ptr<shell::App> app = shell->app;
  for (auto& [name, registration] : builder.states) {
    if (auto managed = registration(app->state()); !managed) {
      return fail(fmt::format("error while building application: {}: {}", name, managed.error().to_string()));
    }
  }
  for (auto& [scheme, handler] : builder.schemes) app->register_uri_scheme(scheme, handler);
  const commands::Dispatcher* program = dispatcher.get();
  app->set_command_handler(context::with_shell_commands(
      context::ShellCommandHooks{std::string(context::product_name), std::string(context::version_text),
                                 std::string(context::identifier), shell->version, shell->toggle_devtools},
      [program](shell::CallRecord call) { return program->invoke(std::move(call)); }));
  app->set_setup_hook(builder.setup_hook);
  // The page's half of the start-up timeline.
  (void)app->listen(std::string(logging::timeline::page_event), [](const shell::Event& event) {
    if (auto payload = json::parse(event.payload_json)) logging::timeline::page_marks(*payload);
  });
  hand_over->attach(app);

  // 12: code outside commands reaches the application from here on.
  trace("slots");
  shell::store_app_handles(app);

  // 13: the event loop.
  trace("run");
  const int status = shell->run();
  support::log::info(startup_target, "event loop ended with {}", status);
  // The plugins' clean-up: later starts no longer find this copy.
  listener.reset();
  support::log::flush();
  if (services.end_process) services.end_process(status);
  // Tasks end before what they use goes.
  runtime.reset();
  dispatcher.reset();
  return status;
}

}  // namespace orvandel::startup
