#pragma once
// Turning a project that carries the SDK as files under Assets (a legacy
// worlds or avatars project) into a VPM project: the matching SDK package is
// installed, together with every curated package whose legacy copy sits in the
// project (applying the plan removes those copies), and the project settings
// are switched to the native backends of the new Input System.
//
// Nothing is backed up and nothing is rolled back once the package plan is
// applied; the editor version is left as it is.

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <support/error/error.hpp>
#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

namespace velmoth_vpm::unity_project {

/// The id of the curated repository.
inline constexpr std::string_view kCuratedRepositoryId = "com.viroze.repos.curated";

struct MigrateVpmError {
  /// The project is no legacy worlds or avatars project.
  struct ProjectTypeMismatch {
    ProjectType project_type = ProjectType::Unknown;
  };
  /// No acceptable version of the SDK package.
  struct VpmPackageNotFound {
    std::string package_name;
  };
  struct AddPackage {
    AddPackageError error;
  };
  struct Io {
    support::error::IoError error;
  };

  std::variant<ProjectTypeMismatch, VpmPackageNotFound, AddPackage, Io> error;

  /// "Project type is Avatars", "VPM package com.viroze.worlds not found", or
  /// the wrapped error's message.
  [[nodiscard]] std::string message() const;
  /// The texts of the causes, outermost first: the wrapped error and, for an
  /// I/O error, its own causes; none for the other variants.
  [[nodiscard]] std::vector<std::string> causes() const;
  /// The message followed by each cause not already contained in it.
  [[nodiscard]] std::string to_string() const;
  /// The wrapped add-package error, or null.
  [[nodiscard]] const AddPackageError* add_package_error() const;
};

/// Migrates a legacy project (see the file comment). Package versions are the
/// newest ones that are not yanked, suit the project's editor and are
/// prereleases only when `include_prereleases`, which also admits prereleases
/// while dependencies are resolved. A project of another type, or no version
/// of the SDK package, fails before anything changes. A missing
/// ProjectSettings/ProjectSettings.asset is logged as an error and is no
/// failure; the settings are saved through a temporary file, so a failed
/// write never leaves them cut short.
[[nodiscard]] std::expected<void, MigrateVpmError> migrate_vpm(UnityProject& project,
                                                               const environment::PackageCollection& collection,
                                                               const PackageInstaller& installer,
                                                               bool include_prereleases,
                                                               const ApplyOptions& options = {});

/// For each package of the first loaded repository with the curated id, in
/// the repository's order, the best version the selector accepts (a package
/// with none is left out). Empty when no such repository is loaded.
[[nodiscard]] std::vector<version::PackageInfo> curated_repository_packages(
    const environment::PackageCollection& collection, const version::VersionSelector& selector);

/// Replaces the character after the first occurrence of `pattern` in `text`
/// with `replacement` when that occurrence starts the text or follows ASCII
/// white space (tab, line feed, form feed, carriage return, blank) and the
/// character is `expected`. Later occurrences are never looked at. Returns
/// whether the text changed.
bool replace_char_after_pattern(std::string& text, std::string_view pattern, char expected,
                                std::string_view replacement);

}  // namespace velmoth_vpm::unity_project
