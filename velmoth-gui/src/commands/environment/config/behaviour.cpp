#include <orvandel/commands/environment/config/behaviour.hpp>

#include <algorithm>
#include <array>

#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/config/appearance.hpp>

namespace orvandel::commands::environment::config {

namespace {

using orvandel::config::UnityHubAccessMethod;

constexpr std::array<std::string_view, 2> unity_hub_access_methods = {"ReadConfig", "CallHub"};

CommandResult set_max_concurrent_downloads(Invocation& in) {
  return run_setter(in, "max_concurrent_downloads", argument<std::uint64_t>("maxConcurrentDownloads"),
                    [](GuiConfig& c, std::uint64_t limit) -> const std::uint64_t& {
                      c.max_concurrent_downloads = std::clamp(limit, concurrent_downloads_min, concurrent_downloads_max);
                      return c.max_concurrent_downloads;
                    });
}

CommandResult set_unity_hub_access_method(Invocation& in) {
  return run_setter(in, "unity_hub_access_method", variant_argument("unityHubAccessMethod", unity_hub_access_methods),
                    [](GuiConfig& c, std::size_t index) {
                      c.unity_hub_access_method = static_cast<UnityHubAccessMethod>(index);
                      return DebugName{orvandel::config::unity_hub_access_method_name(c.unity_hub_access_method)};
                    });
}

}  // namespace

void define_behaviour_arms(Dispatcher& dispatcher) {
  define_field_preference(dispatcher, "environment_background_repo_refresh", "environment_set_background_repo_refresh",
                          "enabled", "background_repo_refresh", &GuiConfig::background_repo_refresh);
  define_field_preference(dispatcher, "environment_skip_startup_checks", "environment_set_skip_startup_checks", "enabled",
                          "skip_startup_checks", &GuiConfig::skip_startup_checks);
  define_field_preference(dispatcher, "environment_project_sync_interval", "environment_set_project_sync_interval",
                          "intervalSecs", "project_sync_interval_secs", &GuiConfig::project_sync_interval_secs);
  define_field_preference(dispatcher, "environment_auto_backup_before_install",
                          "environment_set_auto_backup_before_install", "enabled", "auto_backup_before_install",
                          &GuiConfig::auto_backup_before_install);
  define_field_preference(dispatcher, "environment_log_retention", "environment_set_log_retention", "retention",
                          "log_retention", &GuiConfig::log_retention);
  (void)dispatcher.define("environment_max_concurrent_downloads", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.max_concurrent_downloads; });
  });
  (void)dispatcher.define("environment_set_max_concurrent_downloads", set_max_concurrent_downloads);
  define_field_preference(dispatcher, "environment_catalog_risk_acknowledged",
                          "environment_set_catalog_risk_acknowledged", "acknowledged", "catalog_risk_acknowledged",
                          &GuiConfig::catalog_risk_acknowledged);
  define_field_preference(dispatcher, "environment_pellix_mode_enabled", "environment_set_pellix_mode_enabled", "enabled",
                          "pellix_mode_enabled", &GuiConfig::pellix_mode_enabled);
  define_field_preference(dispatcher, "environment_library_mode_enabled", "environment_set_library_mode_enabled",
                          "enabled", "library_mode_enabled", &GuiConfig::library_mode_enabled);
  (void)dispatcher.define("environment_set_unity_hub_access_method", set_unity_hub_access_method);
}

}  // namespace orvandel::commands::environment::config
