#pragma once
// The interface configuration: every preference of the interface and what it
// remembers between runs, stored as `velmoth/gui-config.json`.
//
// The file is one JSON object with the 75 keys below, always written whole
// and in this order. Reading is strict: keys compare exactly, unknown members
// are passed over, an absent key takes its default, and a repeated key, a
// value of the wrong kind or range, or malformed JSON fails the whole read.
// The record is also accepted as an array holding the values by position.
//
// "Hash" maps and sets of the file are held here in sorted containers: their
// order carries no meaning, and a sorted one writes the same file every time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/config/appearance.hpp>
#include <orvandel/config/databases.hpp>
#include <orvandel/config/extras.hpp>
#include <orvandel/config/ordered.hpp>
#include <support/error/error.hpp>
#include <support/json/reader.hpp>
#include <support/tasks/pool.hpp>

namespace orvandel::config {

using TextSet = std::set<std::string>;
using TextMap = std::map<std::string, std::string>;

/// The version number the start-up load raises older files to.
inline constexpr std::uint32_t current_config_version = 3;

/// Member defaults are those of a key absent from the file; the record of a
/// missing or unusable file is `GuiConfig::make_default()`.
struct GuiConfig {
  std::uint32_t config_version = 0;                                  // configVersion
  OrderedSet gui_hidden_repositories{};                                // guiHiddenRepositories
  bool hide_local_user_packages = false;                             // hideLocalUserPackages
  WindowSize window_size{1300, 800};                                 // windowSize
  bool fullscreen = false;                                           // fullscreen
  /// Absent: `default_language()`, filled in by the reader.
  std::string language{};                                              // language
  std::optional<CustomTheme> custom_theme{};                           // customTheme
  std::string backup_format = "default";                             // backupFormat
  std::string project_sorting = "lastModified";                      // projectSorting
  std::vector<std::string> project_custom_order{};                     // projectCustomOrder
  std::string release_channel = "stable";                            // releaseChannel
  bool use_pellix_for_zur_protocol = false;                          // usePellixForZurProtocol
  /// One bit for each first-run setup page that was finished.
  std::uint32_t setup_process_progress = 0;                          // setupProcessProgress
  std::optional<std::vector<std::string>> default_unity_arguments{};   // defaultUnityArguments
  std::vector<LogLevel> logs_level{LogLevel::Debug, LogLevel::Error, LogLevel::Warn, LogLevel::Info};  // logsLevel
  bool gui_compact = false;                                          // guiCompact
  std::string project_view_mode = "List";                            // projectViewMode
  UnityHubAccessMethod unity_hub_access_method = UnityHubAccessMethod::ReadConfig;  // unityHubAccessMethod
  std::vector<std::string> recent_project_locations{};                 // recentProjectLocations
  bool exclude_vpm_packages_from_backup = false;                     // excludeVpmPackagesFromBackup
  std::vector<std::string> favorite_templates{};                       // favoriteTemplates
  std::optional<std::string> last_used_template{};                     // lastUsedTemplate
  bool split_projects_by_type = true;                                // splitProjectsByType
  bool group_manage_packages = true;                                 // groupManagePackages
  std::string default_package_grouping_mode = "status";              // defaultPackageGroupingMode
  /// Also read from the older key "steam_layout_enabled".
  bool library_mode_enabled = true;                                  // libraryModeEnabled
  bool pellix_mode_enabled = false;                                  // pellixModeEnabled
  std::optional<std::string> last_project_tab{};                       // lastProjectTab
  std::optional<std::string> last_blender_category_tab{};              // lastBlenderCategoryTab
  bool catalog_risk_acknowledged = false;                            // catalogRiskAcknowledged
  OrderedSet catalog_disabled_package_ids{};                           // catalogDisabledPackageIds
  bool quillon_repo_seeded = false;                                  // quillonRepoSeeded
  std::vector<CustomDatabase> custom_databases{};                      // customDatabases
  bool reduce_visual_effects = false;                                // reduceVisualEffects
  bool disable_tooltips = false;                                     // disableTooltips
  std::uint8_t window_glass = 80;                                    // windowGlass
  std::uint32_t log_retention = 30;                                  // logRetention
  bool auto_backup_before_install = false;                           // autoBackupBeforeInstall
  std::uint32_t project_sync_interval_secs = 60;                     // projectSyncIntervalSecs
  bool skip_startup_checks = false;                                  // skipStartupChecks
  bool background_repo_refresh = false;                              // backgroundRepoRefresh
  std::uint64_t max_concurrent_downloads = 8;                        // maxConcurrentDownloads
  std::optional<std::string> blender_versions_dir_override{};          // blenderVersionsDirOverride
  std::optional<std::string> blender_launcher_dir_override{};          // blenderLauncherDirOverride
  std::optional<std::string> unity_install_dir_override{};             // unityInstallDirOverride
  std::map<std::string, BlenderVersionMeta> blender_version_meta{};    // blenderVersionMeta
  std::vector<std::string> blender_version_order{};                    // blenderVersionOrder
  std::string blender_version_sorting = "custom";                    // blenderVersionSorting
  std::optional<std::string> blender_theme_id{};                       // blenderThemeId
  std::vector<BlenderVersionTheme> blender_version_themes{};           // blenderVersionThemes
  std::vector<std::string> blender_addon_ids{};                        // blenderAddonIds
  bool blender_library_backfilled = false;                           // blenderLibraryBackfilled
  TextMap project_type_overrides{};                                    // projectTypeOverrides
  OrderedSet custom_project_types{};                                   // customProjectTypes
  TextMap project_status_overrides{};                                  // projectStatusOverrides
  TextMap blender_project_status_overrides{};                          // blenderProjectStatusOverrides
  std::map<std::string, ProjectExtras> project_extras{};               // projectExtras
  std::map<std::string, std::vector<std::string>> package_custom_order{};        // packageCustomOrder
  std::map<std::string, std::vector<std::string>> unity_package_custom_order{};  // unityPackageCustomOrder
  std::vector<std::string> unity_package_resources_custom_order{};     // unityPackageResourcesCustomOrder
  std::vector<std::string> unity_package_resources_category_order{};   // unityPackageResourcesCategoryOrder
  std::map<std::string, std::vector<std::string>> package_tags{};      // packageTags
  TextSet package_hidden{};                                            // packageHidden
  TextMap package_nicknames{};                                         // packageNicknames
  TextMap status_colors{};                                             // statusColors
  TextMap tag_colors{};                                                // tagColors
  TextMap tag_icons{};                                                 // tagIcons
  TextSet tags_hidden_from_catalog{};                                  // tagsHiddenFromCatalog
  std::map<std::string, TextSet> project_category_exclusions{};        // projectCategoryExclusions
  TextSet known_package_tags{};                                        // knownPackageTags
  std::map<std::string, std::vector<std::string>> project_category_order{};  // projectCategoryOrder
  TextMap collection_accent_colors{};                                  // collectionAccentColors
  std::vector<std::string> watched_project_folders{};                  // watchedProjectFolders
  std::map<std::string, std::uint64_t> unity_project_size_cache{};     // unityProjectSizeCache
  std::map<std::string, std::uint64_t> blender_version_size_cache{};   // blenderVersionSizeCache

  /// The record used when there is no usable file: the absent-key defaults
  /// with `config_version` 3 and the default language.
  [[nodiscard]] static GuiConfig make_default();

  /// The interface language preferred by the user's environment: "en", "de",
  /// "ja" or "zh_hans" (see language.hpp).
  [[nodiscard]] static std::string default_language();

  /// Reads one record from `r` at its current place (the object or the array
  /// form); what follows the value is not looked at.
  [[nodiscard]] static support::json::Result<GuiConfig> deserialize(support::json::Reader& r);

  /// Reads a whole file's bytes: one record, then only whitespace ("trailing
  /// characters" otherwise). No byte order mark is skipped.
  [[nodiscard]] static support::json::Result<GuiConfig> parse(std::string_view bytes);

  /// The file's text: two-space indentation, line feeds, all 75 keys in
  /// order, no final line break.
  [[nodiscard]] std::expected<std::string, support::error::IoError> to_pretty_json() const;

  /// Reads and parses the file at `path` on `blocking`. A missing file or one
  /// of 0 bytes gives `make_default()`; a parse failure is an error of kind
  /// InvalidData (UnexpectedEof when the text ends early) whose text is the
  /// reader's message with its line and column (a string found misplaced
  /// inside `customDatabases` is named by its kind only, as it may hold a
  /// credential). A record read from the file
  /// gets the load corrections (`apply_load_corrections`).
  [[nodiscard]] static std::expected<GuiConfig, support::error::IoError> load(const std::filesystem::path& path,
                                                                            support::tasks::Pool& blocking);

  /// The corrections of a record read from a file: a `config_version` below 3
  /// becomes 3 and switches on `split_projects_by_type` and
  /// `library_mode_enabled`; an empty `language` becomes the default language
  /// and "zh_cn" becomes "zh_hans"; an empty `backup_format` becomes
  /// "default" and an empty `project_sorting` "lastModified".
  void apply_load_corrections();

  friend bool operator==(const GuiConfig&, const GuiConfig&) = default;
};

/// The keys of the file in written order (75).
std::span<const std::string_view> gui_config_keys();

}  // namespace orvandel::config
