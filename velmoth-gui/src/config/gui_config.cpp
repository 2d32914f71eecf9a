/*
 * Reads and writes the interface configuration as JSON through one field table, which ties each
 * key to a `GuiConfig` member and fixes its position. A load reads the file on the blocking pool,
 * parses the text by way of the table and then applies the load corrections; a missing or empty
 * file skips the last two steps and yields the default record. Writing uses the same table, so one
 * row serves both directions. The index constants point into that table and must move with its
 * rows. A parse error is filtered for credentials before its text leaves `load`.
 */
#include <orvandel/config/gui_config.hpp>

#include <array>

#include <orvandel/config/codec.hpp>
#include <orvandel/config/language.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

namespace orvandel::config {

namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

// Must equal the number of rows in the table; it also sizes the `seen` flags and the key list.
constexpr std::size_t kFieldCount = 75;
// Zero-based row numbers in the table: `configVersion` is 0, so `language` is 5 and
// `libraryModeEnabled` is 25. A row inserted or moved above either one shifts its number, and the
// code would still compile while pointing at another field.
constexpr std::size_t kLanguageField = 5;
constexpr std::size_t kLibraryModeField = 25;

// The older key is tied to a row number, not to a key name, so its value lands in whichever field
// stands at that row.
constexpr json::AliasSpec kAliases[] = {{"steam_layout_enabled", kLibraryModeField}};

#define F(KEY, MEMBER) ORVANDEL_CONFIG_FIELD(GuiConfig, KEY, MEMBER, false)
const codec::Table<GuiConfig, kFieldCount>& config_table() {
  // Built on the first call and then shared by the reader, the writer, the key list and the error
  // filter. Row order matters to files too: a record in array form is matched to the rows by
  // position.
  static const codec::Table<GuiConfig, kFieldCount> table{
      "GuiConfig",
      {
          F("configVersion", config_version),
          F("guiHiddenRepositories", gui_hidden_repositories),
          F("hideLocalUserPackages", hide_local_user_packages),
          F("windowSize", window_size),
          F("fullscreen", fullscreen),
          F("language", language),
          F("customTheme", custom_theme),
          F("backupFormat", backup_format),
          F("projectSorting", project_sorting),
          F("projectCustomOrder", project_custom_order),
          F("releaseChannel", release_channel),
          F("usePellixForZurProtocol", use_pellix_for_zur_protocol),
          F("setupProcessProgress", setup_process_progress),
          F("defaultUnityArguments", default_unity_arguments),
          F("logsLevel", logs_level),
          F("guiCompact", gui_compact),
          F("projectViewMode", project_view_mode),
          F("unityHubAccessMethod", unity_hub_access_method),
          F("recentProjectLocations", recent_project_locations),
          F("excludeVpmPackagesFromBackup", exclude_vpm_packages_from_backup),
          F("favoriteTemplates", favorite_templates),
          F("lastUsedTemplate", last_used_template),
          F("splitProjectsByType", split_projects_by_type),
          F("groupManagePackages", group_manage_packages),
          F("defaultPackageGroupingMode", default_package_grouping_mode),
          F("libraryModeEnabled", library_mode_enabled),
          F("pellixModeEnabled", pellix_mode_enabled),
          F("lastProjectTab", last_project_tab),
          F("lastBlenderCategoryTab", last_blender_category_tab),
          F("catalogRiskAcknowledged", catalog_risk_acknowledged),
          F("catalogDisabledPackageIds", catalog_disabled_package_ids),
          F("quillonRepoSeeded", quillon_repo_seeded),
          F("customDatabases", custom_databases),
          F("reduceVisualEffects", reduce_visual_effects),
          F("disableTooltips", disable_tooltips),
          F("windowGlass", window_glass),
          F("logRetention", log_retention),
          F("autoBackupBeforeInstall", auto_backup_before_install),
          F("projectSyncIntervalSecs", project_sync_interval_secs),
          F("skipStartupChecks", skip_startup_checks),
          F("backgroundRepoRefresh", background_repo_refresh),
          F("maxConcurrentDownloads", max_concurrent_downloads),
          F("blenderVersionsDirOverride", blender_versions_dir_override),
          F("blenderLauncherDirOverride", blender_launcher_dir_override),
          F("unityInstallDirOverride", unity_install_dir_override),
          F("blenderVersionMeta", blender_version_meta),
          F("blenderVersionOrder", blender_version_order),
          F("blenderVersionSorting", blender_version_sorting),
          F("blenderThemeId", blender_theme_id),
          F("blenderVersionThemes", blender_version_themes),
          F("blenderAddonIds", blender_addon_ids),
          F("blenderLibraryBackfilled", blender_library_backfilled),
          F("projectTypeOverrides", project_type_overrides),
          F("customProjectTypes", custom_project_types),
          F("projectStatusOverrides", project_status_overrides),
          F("blenderProjectStatusOverrides", blender_project_status_overrides),
          F("projectExtras", project_extras),
          F("packageCustomOrder", package_custom_order),
          F("unityPackageCustomOrder", unity_package_custom_order),
          F("unityPackageResourcesCustomOrder", unity_package_resources_custom_order),
          F("unityPackageResourcesCategoryOrder", unity_package_resources_category_order),
          F("packageTags", package_tags),
          F("packageHidden", package_hidden),
          F("packageNicknames", package_nicknames),
          F("statusColors", status_colors),
          F("tagColors", tag_colors),
          F("tagIcons", tag_icons),
          F("tagsHiddenFromCatalog", tags_hidden_from_catalog),
          F("projectCategoryExclusions", project_category_exclusions),
          F("knownPackageTags", known_package_tags),
          F("projectCategoryOrder", project_category_order),
          F("collectionAccentColors", collection_accent_colors),
          F("watchedProjectFolders", watched_project_folders),
          F("unityProjectSizeCache", unity_project_size_cache),
          F("blenderVersionSizeCache", blender_version_size_cache),
      },
      kAliases};
  return table;
}
#undef F

// Zero-based row of `customDatabases`. If it drifts from the table, the filter below guards the
// wrong field and header values can reach error messages.
constexpr std::size_t kCustomDatabasesField = 32;

// The request headers of custom databases are credentials: a failure inside
// `customDatabases` names the kind of a misplaced string, never its text.
json::Error without_credentials(json::Error e) {
  // The first path segment names the top-level field, however deep the failure lies below it.
  const auto& segments = e.path().segments;
  // Both record forms have to be recognised: the object form starts the path with a key, which is
  // looked up in the table, and the array form starts it with a position, here 32.
  const bool in_databases =
      !segments.empty() &&
      ((segments[0].kind == json::PathSegment::Kind::Key && find_field(config_table().shape(), segments[0].key) ==
                                                                  std::optional<std::size_t>(kCustomDatabasesField)) ||
       (segments[0].kind == json::PathSegment::Kind::Index && segments[0].index == kCustomDatabasesField));
  const json::Unexpected* found = e.found();
  // Other errors keep their full text, including those inside `customDatabases` where the
  // misplaced value is not a string, such as a number.
  if (!in_databases || found == nullptr || found->kind != json::Unexpected::Kind::String) return e;
  // The error is rebuilt with the word "string" in place of the text found; what was expected
  // stays in the detail.
  json::Error redacted = e.code() == json::ErrorCode::InvalidValue
                             ? json::Error::invalid_value(json::Unexpected::other("string"), e.detail())
                             : json::Error::invalid_type(json::Unexpected::other("string"), e.detail());
  // The new error is built without a place, so position and path are copied over to keep the
  // message pointing at the same spot in the file.
  redacted.set_position(e.position());
  redacted.set_path(e.path());
  return redacted;
}

}  // namespace

std::span<const std::string_view> gui_config_keys() {
  // Static because the returned span only refers to the array; the keys are copied from the table
  // once, on the first call.
  static const auto keys = [] {
    std::array<std::string_view, kFieldCount> k{};
    for (std::size_t i = 0; i < kFieldCount; ++i) k[i] = config_table().fields[i].key;
    return k;
  }();
  return keys;
}

std::string GuiConfig::default_language() { return config::default_language(process_env()); }

GuiConfig GuiConfig::make_default() {
  GuiConfig config;
  // The member default is 0, which stands for a file without the key. A fresh record has to carry
  // the current version, or it would look like an old one needing correction.
  config.config_version = current_config_version;
  config.language = default_language();
  return config;
}

json::Result<GuiConfig> GuiConfig::deserialize(json::Reader& r) {
  GuiConfig config;
  // Tells an absent key from one holding an empty text. A file with an empty `language` counts as
  // seen and stays empty here; only `apply_load_corrections` replaces it.
  std::array<bool, kFieldCount> seen{};
  if (json::Status s = codec::read_record(r, config_table(), config, &seen); !s) {
    return std::unexpected(std::move(s).error());
  }
  if (!seen[kLanguageField]) config.language = default_language();
  return config;
}

json::Result<GuiConfig> GuiConfig::parse(std::string_view bytes) {
  // Unknown members are passed over whatever their depth.
  json::Reader r(bytes, {.skipped_values_count = false});
  auto config = deserialize(r);
  if (!config) return config;
  // `deserialize` stops after the record, so this check is what rejects text following it.
  if (json::Status s = r.end(); !s) return std::unexpected(std::move(s).error());
  return config;
}

std::expected<std::string, IoError> GuiConfig::to_pretty_json() const {
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  codec::write_record(w, config_table(), *this);
  return out;
}

void GuiConfig::apply_load_corrections() {
  // A file without `configVersion` reads as 0 and is corrected too. Both switches are turned on
  // even if the file says false; since the version becomes 3, a later choice of false survives
  // once the record has been saved.
  if (config_version < current_config_version) {
    config_version = current_config_version;
    split_projects_by_type = true;
    library_mode_enabled = true;
  }
  if (language.empty()) language = default_language();
  if (language == "zh_cn") language = "zh_hans";
  if (backup_format.empty()) backup_format = "default";
  if (project_sorting.empty()) project_sorting = "lastModified";
}

std::expected<GuiConfig, IoError> GuiConfig::load(const std::filesystem::path& path, support::tasks::Pool& blocking) {
  // The task holds its own copy of the path. Its result has three outcomes: an error, no value for
  // a missing file, or the file's bytes.
  auto bytes = support::tasks::run_blocking(blocking, [path]() -> std::expected<std::optional<std::string>, IoError> {
    auto file = velmoth_vpm::io::open(path);
    if (!file) {
      // Only a missing file counts as a first run. Any other failure, such as denied access, is
      // returned, so the caller does not mistake an unreadable configuration for a new one.
      if (file.error().kind == ErrorKind::NotFound) return std::optional<std::string>();
      return std::unexpected(file.error());
    }
    auto content = velmoth_vpm::utils::read_to_end(std::move(*file));
    if (!content) return std::unexpected(content.error());
    return std::optional<std::string>(std::move(*content));
  });
  if (!bytes) return std::unexpected(bytes.error());
  // The default record needs no corrections, as it already has the current version and a language.
  if (!*bytes || (*bytes)->empty()) return make_default();
  auto config = parse(**bytes);
  if (!config) {
    // The filter has to run before the message is formatted, because the `IoError` carries that
    // text onwards.
    const json::Error e = without_credentials(config.error());
    return std::unexpected(IoError(e.is_eof() ? ErrorKind::UnexpectedEof : ErrorKind::InvalidData,
                                   e.message_with_position()));
  }
  config->apply_load_corrections();
  // Moves the record into a result with a different error type, as parsing reports `json::Error`
  // and loading `IoError`.
  return std::move(*config);
}

}  // namespace orvandel::config
