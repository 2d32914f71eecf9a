#include <velmoth_vpm/environment/user_package_collection.hpp>

#include <support/log/log.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::environment {

namespace {
constexpr std::string_view user_package_collection_target = "velmoth_vpm::environment::uesr_package_collection";
}

UserPackageCollection UserPackageCollection::load(const Settings& settings, const io::DefaultEnvironmentIo& io) {
  UserPackageCollection collection;
  for (const auto& folder : settings.vpm.as_json.user_package_folders) {
    auto manifest = utils::load_json_file(io, folder / "package.json");
    if (!manifest) {
      support::log::warn(user_package_collection_target, "Failed to load package.json in {}: {}", folder.string(),
                         manifest.error().to_string());
      continue;
    }
    if (!*manifest) {
      support::log::warn(user_package_collection_target, "package.json not found in {}", folder.string());
      continue;
    }
    collection.packages.push_back(UserPackage{folder, std::move(**manifest).into_manifest()});
  }
  return collection;
}

}  // namespace velmoth_vpm::environment
