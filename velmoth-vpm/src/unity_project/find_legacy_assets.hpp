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

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/version/package_info.hpp>

namespace velmoth_vpm::unity_project {

struct UnityProject;

/// A Unity asset GUID: 16 bytes, written as 32 hexadecimal digits.
using AssetGuid = std::array<std::uint8_t, 16>;

/// Exactly 32 hexadecimal digits (either letter case), byte i from digits 2i
/// (high) and 2i+1; anything else is none.
[[nodiscard]] std::optional<AssetGuid> parse_asset_guid(std::string_view text);

/// The GUID of the first line of a ".meta" file that begins "guid: ", when its
/// remainder (trimmed) is a GUID; none for anything else, also when the file
/// cannot be read or holds invalid UTF-8 before that line.
[[nodiscard]] std::optional<AssetGuid> read_meta_guid(const io::ProjectRootIo& io, const std::filesystem::path& path);

struct LegacyAssets {
  std::vector<LegacyAssetRemoval> files;
  std::vector<LegacyAssetRemoval> folders;
};

/// The legacy files and folders of `packages` (the versions a plan locks) that
/// exist in the project, each once, with the package that declared it. An
/// entry that the installed version of the same package declares too is
/// skipped. Never fails: what cannot be read counts as absent.
[[nodiscard]] LegacyAssets find_legacy_assets(const UnityProject& project,
                                              std::span<const version::PackageInfo> packages);

}  // namespace velmoth_vpm::unity_project
