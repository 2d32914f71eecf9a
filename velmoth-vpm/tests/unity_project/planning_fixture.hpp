/*
 * Turns short text into planning inputs. pkg makes a manifest from "name@version", the with_
 * helpers and yanked adjust one and hand it back so that calls can be nested, and collection_of
 * offers the results as a repository. vpm prints manifest text, which PlanProject writes to a
 * temporary folder and loads through UnityProject::load like a real project. The helpers abort the
 * process on input they cannot parse or load, since they return plain values and have no way to
 * report a failure.
 */
#pragma once
// Small projects and in-memory repositories for the planning tests, and a
// sorted text summary of a plan that tests compare whole.

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include "../support/package_collection_fixture.hpp"
#include "../support/temp_dir.hpp"

namespace velmoth_vpm::testing {

inline version::VersionRange range_of(std::string_view text) {
  auto r = version::VersionRange::parse(text);
  // A range that does not parse is a mistake in the test itself, and going on would dereference a
  // result without a value.
  if (!r) std::abort();
  return *r;
}

/// A manifest "name@version" with its dependencies (name, range text).
inline version::PackageManifest pkg(std::string_view id,
                                    std::initializer_list<std::pair<std::string_view, std::string_view>> deps = {}) {
  const auto at = id.find('@');
  version::PackageManifest m = manifest(std::string(id.substr(0, at)), id.substr(at + 1));
  for (const auto& [name, text] : deps) m.vpm_dependencies.insert(std::string(name), range_of(text));
  return m;
}

// Takes the manifest by value, so a named manifest passed in stays as it was and only the returned
// one carries the change.
inline version::PackageManifest with_legacy(version::PackageManifest m, std::vector<std::string> legacy) {
  m.legacy_packages = std::move(legacy);
  return m;
}

inline version::PackageManifest with_unity(version::PackageManifest m, std::uint16_t major, std::uint8_t minor) {
  m.unity = version::PartialUnityVersion{major, minor};
  return m;
}

inline version::PackageManifest yanked(version::PackageManifest m) {
  m.velmoth.yanked = version::YankState::no_reason();
  return m;
}

/// One repository holding the manifests.
inline environment::PackageCollection collection_of(std::vector<version::PackageManifest> manifests) {
  std::vector<environment::PackageCollection::RepositorySlot> slots;
  slots.emplace_back(repository_of("com.example.repo", std::move(manifests)));
  return environment::PackageCollection(std::move(slots), {});
}

/// A project folder on a 2022.3 editor with the given VPM manifest text
/// (none when empty), loaded.
struct PlanProject {
  // Must stay declared before project: members are initialised in this order and loading writes
  // into dir. The reverse order on destruction also keeps the folder until the project is gone.
  TempDir dir;
  unity_project::UnityProject project;

  explicit PlanProject(std::string_view vpm_manifest = {},
                       std::initializer_list<std::pair<std::string_view, std::string_view>> package_json = {})
      : project(load(dir, vpm_manifest, package_json)) {}

  static unity_project::UnityProject load(const TempDir& dir, std::string_view vpm,
                                          std::initializer_list<std::pair<std::string_view, std::string_view>> folders) {
    // Written for each project, because loading fails without an editor version. Tests on Unity
    // requirements rely on it being 2022.3.
    write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    // Empty text leaves the file out altogether instead of writing an empty one.
    if (!vpm.empty()) write_file(dir / "Packages/vpm-manifest.json", vpm);
    for (const auto& [folder, json] : folders) {
      write_file(dir / "Packages" / folder / "package.json", json);
    }
    auto loaded = unity_project::UnityProject::load(dir.path());
    if (!loaded) std::abort();
    return std::move(*loaded);
  }
};

/// Every change and conflict of a plan as one line each, sorted:
///   "install a@1.0.0 locked dep=^1.0.0", "install a@1.0.0 existing",
///   "install a dep=1.0.0" (range only), "remove a Unused",
///   "conflict a: [b, ] unlocked=[x] unity".
inline std::vector<std::string> summary(const unity_project::PendingProjectChanges& plan) {
  using unity_project::RemoveReason;
  std::vector<std::string> lines;
  for (const auto& [name, change] : plan.package_changes) {
    if (const auto* remove = change.if_remove()) {
      // The last branch takes whatever is neither Requested nor Legacy, so a new reason would be
      // printed as Unused until it gets a branch here.
      const char* reason = remove->reason == RemoveReason::Requested ? "Requested"
                           : remove->reason == RemoveReason::Legacy  ? "Legacy"
                                                                     : "Unused";
      lines.push_back(fmt::format("remove {} {}", name, reason));
      continue;
    }
    const auto* install = change.if_install();
    std::string line = "install " + name;
    // An entry made by add_to_dependencies alone has no package, so version and lock state are
    // skipped and the line reads "install a dep=1.0.0".
    if (install->package) {
      line += fmt::format("@{} {}", install->package->manifest().version, install->to_locked ? "locked" : "existing");
    }
    if (install->to_dependencies) line += fmt::format(" dep={}", *install->to_dependencies);
    lines.push_back(line);
  }
  for (const auto& [name, info] : plan.conflicts) {
    // Sorted in a copy, since the plan is const, so that tests do not depend on the order in which
    // conflicts were recorded. Repeated names stay.
    auto packages = info.packages;
    std::sort(packages.begin(), packages.end());
    std::string line = fmt::format("conflict {}: [{}]", name, fmt::join(packages, ", "));
    if (!info.unlocked_names.empty()) line += fmt::format(" unlocked=[{}]", fmt::join(info.unlocked_names, ", "));
    if (info.unity_conflict) line += " unity";
    lines.push_back(line);
  }
  // Plain text order puts conflict lines before install lines and those before remove lines;
  // expected lists have to be written that way.
  std::sort(lines.begin(), lines.end());
  return lines;
}

/// A VPM manifest text with the given direct dependencies and locked entries
/// ("name@version" with "dep:range" pairs).
struct LockedSpec {
  std::string_view id;
  std::initializer_list<std::pair<std::string_view, std::string_view>> deps = {};
};
inline std::string vpm(std::initializer_list<std::pair<std::string_view, std::string_view>> dependencies,
                       std::initializer_list<LockedSpec> locked) {
  std::string out = "{\"dependencies\": {";
  bool first = true;
  for (const auto& [name, r] : dependencies) {
    out += fmt::format("{}\"{}\": {{\"version\": \"{}\"}}", first ? "" : ", ", name, r);
    first = false;
  }
  out += "}, \"locked\": {";
  // Reset for the second object; otherwise its first entry would start with a comma and the JSON
  // would not parse.
  first = true;
  for (const auto& l : locked) {
    const auto at = l.id.find('@');
    out += fmt::format("{}\"{}\": {{\"version\": \"{}\", \"dependencies\": {{", first ? "" : ", ", l.id.substr(0, at),
                       l.id.substr(at + 1));
    bool first_dep = true;
    for (const auto& [name, r] : l.deps) {
      out += fmt::format("{}\"{}\": \"{}\"", first_dep ? "" : ", ", name, r);
      first_dep = false;
    }
    out += "}}";
    first = false;
  }
  return out + "}}";
}

}  // namespace velmoth_vpm::testing
