#pragma once
// Finding the legacy files and folders that incoming package versions make
// obsolete: each declared entry is looked for at its declared path, and an
// entry that is not there but carries a Unity asset GUID is looked for by that
// GUID in the ".meta" files under Assets. The search only reads.
//
// Declared paths come from any repository, and what is found is deleted when
// the plan is applied; so only a path inside Assets or Packages (below the
// folder itself, with no root, drive, device prefix or ".." component) is
// ever checked at its declared place, and an absolute one is ignored outright.
// Under Packages a declared path must also keep out of every package folder
// that the project keeps or the plan changes (`PackageFolderGuard`).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/version/package_info.hpp>

namespace support::tasks {
class Pool;
}

namespace velmoth_vpm::unity_project {

struct UnityProject;

/// A Unity asset GUID: 16 bytes, written as 32 hexadecimal digits.
using AssetGuid = std::array<std::uint8_t, 16>;

/// Exactly 32 hexadecimal digits (either letter case), byte i from digits 2i
/// (high) and 2i+1; anything else is none.
[[nodiscard]] std::optional<AssetGuid> parse_asset_guid(std::string_view text);

/// The GUID of the first line of a ".meta" file that begins "guid: ", when its
/// remainder (trimmed) is a GUID; none for anything else, also when the file
/// cannot be read or holds invalid UTF-8 before that line. Reads no further
/// than that line needs: a small first read, more only when the line is not
/// complete in it.
[[nodiscard]] std::optional<AssetGuid> read_meta_guid(const io::ProjectRootIo& io, const std::filesystem::path& path);

/// The folders under Packages that no legacy entry may delete or reach into:
/// those of locked packages, of every package the plan changes, and every
/// other folder found under Packages at load (embedded packages, with or
/// without a package.json). Names are compared ignoring ASCII letter case
/// and trailing dots and blanks, as Windows takes such names for one folder.
class PackageFolderGuard {
 public:
  PackageFolderGuard(const UnityProject& project, const std::unordered_map<std::string, PackageChange>& changes);

  /// Whether a legacy path (project-relative, either separator) may be
  /// deleted: any path outside Packages; below Packages nothing inside a kept
  /// folder, and a whole folder Packages/<name> only when `legacy_packages`
  /// (of the declaring package) names <name> exactly. Packages itself, and a
  /// path that is not a plain relative one, never.
  [[nodiscard]] bool allows(std::string_view path, std::span<const std::string> legacy_packages) const;

 private:
  std::unordered_set<std::string> kept_;
};

struct LegacyAssets {
  std::vector<LegacyAssetRemoval> files;
  std::vector<LegacyAssetRemoval> folders;
};

/// The legacy files and folders of `packages` (the versions a plan locks) that
/// exist in the project, each once, with the package that declared it. An
/// entry that the installed version of the same package declares too is
/// skipped, and so is one that the guard of the project and `changes` (the
/// plan's) refuses. Never fails: what cannot be read counts as absent.
///
/// Entries not found at their declared path are looked for by GUID in the
/// ".meta" files under Assets; when two assets carry a GUID, the one nearer
/// the top of Assets wins, and between folders of one depth the one met first
/// in the folders' listings. The folders of each depth are read side by side
/// on `pool` (blocking work; null reads them on the caller), and the search
/// goes no deeper once every GUID sought has been found.
[[nodiscard]] LegacyAssets find_legacy_assets(const UnityProject& project,
                                              std::span<const version::PackageInfo> packages,
                                              const std::unordered_map<std::string, PackageChange>& changes,
                                              support::tasks::Pool* pool = nullptr);

}  // namespace velmoth_vpm::unity_project
