#pragma once
// The behaviour preferences: start-up checks, background repository refresh,
// the project sync interval, the backup before installs, log retention, the
// download limit, the catalog's risk notice, the two layout modes and how
// Unity Hub is asked for its editors. Nine getters and ten setters; the Unity
// Hub access method has a setter only (its value reaches the interface in the
// settings reply).
//
//   environment_background_repo_refresh       enabled                 background_repo_refresh
//   environment_skip_startup_checks           enabled                 skip_startup_checks
//   environment_project_sync_interval         intervalSecs (u32)      project_sync_interval_secs
//   environment_auto_backup_before_install    enabled                 auto_backup_before_install
//   environment_log_retention                 retention (u32)         log_retention
//   environment_max_concurrent_downloads      maxConcurrentDownloads  max_concurrent_downloads
//   environment_catalog_risk_acknowledged     acknowledged            catalog_risk_acknowledged
//   environment_pellix_mode_enabled           enabled                 pellix_mode_enabled
//   environment_library_mode_enabled          enabled                 library_mode_enabled
//   (setter only) unity_hub_access_method     unityHubAccessMethod    unity_hub_access_method
//
// Getters are named as in the first column, setters with "environment_set_"
// in place of "environment_". Only the download limit is changed on the way
// in: it is stored clamped to 1..32.

#include <cstdint>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

inline constexpr std::uint64_t concurrent_downloads_min = 1;
inline constexpr std::uint64_t concurrent_downloads_max = 32;

void define_behaviour_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
