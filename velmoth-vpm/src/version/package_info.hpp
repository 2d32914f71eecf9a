#pragma once
// One package version found by a lookup over the repositories and the user
// package folders, with where it was found, and the debug forms in which
// package versions reach the logs.

#include <filesystem>
#include <variant>

#include <support/text/debug.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>
#include <velmoth_vpm/version/manifest_values.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

namespace velmoth_vpm::version {

/// Refers to a manifest and its source held elsewhere (the loaded repository
/// or user package folder), which must outlive it; owns none of them.
struct PackageInfo {
  /// Found in a remote repository, as loaded from its cache file.
  struct Remote {
    const repository::LocalCachedRepository* repository = nullptr;
  };
  /// Found in a user package folder.
  struct Local {
    const std::filesystem::path* folder = nullptr;
  };

  const PackageManifest* json = nullptr;
  std::variant<Remote, Local> source;

  static PackageInfo remote(const PackageManifest& manifest, const repository::LocalCachedRepository& repo) {
    return PackageInfo{&manifest, Remote{&repo}};
  }
  static PackageInfo local(const PackageManifest& manifest, const std::filesystem::path& folder) {
    return PackageInfo{&manifest, Local{&folder}};
  }

  [[nodiscard]] const PackageManifest& manifest() const { return *json; }
};

/// 'PackageInfo { json: PackageManifest { ... }, source: Remote("com.example.repo") }':
/// a remote source shows the repository's id, else its URL, else "(unknown
/// id)"; a local one the folder path, quoted.
void debug_fmt(support::text::DebugWriter& w, const PackageInfo& info);

/// The record form with the 18 fields in declared order. Optional values as
/// None or Some(..); URLs as their quoted text; dependency maps from quoted
/// names to range debug forms; legacy maps sorted by path. Request headers
/// show their names only, every value written as <redacted>: they often hold
/// credentials and debug texts reach the log file and the interface.
void debug_fmt(support::text::DebugWriter& w, const PackageManifest& manifest);

/// 'VelmothMeta { yanked: NotYanked, aliases: [] }'.
void debug_fmt(support::text::DebugWriter& w, const VelmothMeta& meta);

/// NotYanked, NoReason or Reason("...").
void debug_fmt(support::text::DebugWriter& w, const YankState& state);

}  // namespace velmoth_vpm::version
