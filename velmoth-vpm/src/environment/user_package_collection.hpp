#pragma once
// The packages of the user's own package folders, the `userPackageFolders` of
// the creator tool's settings, as read from each folder's package.json.

#include <filesystem>
#include <vector>

#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

namespace velmoth_vpm::environment {

/// One user package folder whose manifest loaded.
struct UserPackage {
  /// The folder exactly as listed in the settings (neither normalised nor
  /// made absolute).
  std::filesystem::path folder;
  version::PackageManifest manifest;
};

/// One entry per folder whose manifest loaded, in the order of the settings;
/// two folders holding the same package (even the same version) are two
/// entries.
struct UserPackageCollection {
  std::vector<UserPackage> packages;

  /// Reads the package.json of every listed folder, one after the other (a
  /// relative folder resolves under the environment root). A folder whose
  /// manifest is missing, blank or unreadable is skipped with a warning; the
  /// load itself never fails.
  static UserPackageCollection load(const Settings& settings, const io::DefaultEnvironmentIo& io);
};

}  // namespace velmoth_vpm::environment
