#include <orvandel/commands/blender/arms.hpp>

#include <memory>
#include <utility>

#include <support/fs/remove_tree.hpp>

#include <orvandel/blender/install_sources.hpp>
#include <orvandel/blender/tree.hpp>
#include <orvandel/commands/blender/addons.hpp>
#include <orvandel/commands/blender/extension_install.hpp>
#include <orvandel/commands/blender/library.hpp>
#include <orvandel/commands/blender/scan.hpp>
#include <orvandel/commands/blender/settings_export.hpp>
#include <orvandel/commands/blender/settings_transfer.hpp>
#include <orvandel/commands/blender/theme_sample.hpp>
#include <orvandel/commands/blender/themes.hpp>
#include <orvandel/commands/blender_templates/templates.hpp>

namespace orvandel::commands::blender {

void define_blender_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BlenderArmsOptions options) {
  RemoveTree remove = options.remove_tree ? std::move(options.remove_tree) : RemoveTree(support::fs::remove_tree);
  define_versions_arms(dispatcher, blocking, remove);
  define_extension_install_arms(dispatcher, blocking, remove);
  auto extensions_cache = options.extensions_cache ? std::move(options.extensions_cache)
                                                   : std::make_shared<ExtensionsMemoryCache>(options.detect.clock);
  define_addons_arms(dispatcher, blocking, extensions_cache, std::move(remove));
  define_themes_arms(dispatcher, blocking, extensions_cache);
  define_settings_transfer_arms(dispatcher, blocking, extensions_cache);
  blender_templates::define_blender_templates_arms(dispatcher);
  CopyTree copy = options.copy_tree ? std::move(options.copy_tree) : CopyTree(orvandel::blender::copy_dir_recursive);
  define_library_arms(dispatcher, blocking, extensions_cache, copy);
  define_adopt_arms(dispatcher, blocking, std::move(copy));
  auto cache = options.build_list_cache ? std::move(options.build_list_cache)
                                        : std::make_shared<AvailableVersionsCache>(options.detect.clock);
  define_version_meta_arms(dispatcher, cache);
  define_build_list_arms(dispatcher, std::move(cache));
  define_download_arms(dispatcher, blocking, std::move(options.download));
  define_sizes_arms(dispatcher, blocking, std::move(options.measure_version));
  define_installed_detail_arms(dispatcher, blocking, std::move(options.folder_times));
  define_launch_arms(dispatcher, blocking, std::move(options.launch));
  define_version_images_arms(dispatcher);
  define_version_naming_arms(dispatcher, blocking, std::move(options.rename_version_folder));
  define_launch_settings_arms(dispatcher);
  define_extensions_listing_arms(dispatcher, blocking, extensions_cache);
  define_theme_sample_arms(dispatcher);
  if (!options.detect.install_locations) {
    options.detect.install_locations = orvandel::blender::system_install_locations(options.detect.folders);
  }
  auto services = std::make_shared<const DetectServices>(std::move(options.detect));
  define_list_prefs_arms(dispatcher, blocking, services);
  define_detect_arms(dispatcher, blocking, services);
  define_scan_arms(dispatcher, blocking, services);
  define_backups_arms(dispatcher, blocking, std::move(options.backups));
  define_settings_export_arms(dispatcher, blocking);
}

}  // namespace orvandel::commands::blender
