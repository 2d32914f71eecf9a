/*
 * Plans and applies the move of a legacy project to packages, then edits its settings file as
 * plain text. The project type picks the SDK package, and one selector serves both the SDK lookup
 * and the curated packages. add_packages runs twice: the first plan is only read for the legacy
 * assets it would remove, the second holds the final package list and goes to
 * apply_pending_changes. The settings come last, so an error there is returned with the packages
 * already applied. Failures travel as one of the MigrateVpmError alternatives, built by
 * vpm_failure.
 */
#include <velmoth_vpm/unity_project/migrate_vpm.hpp>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/meta/overloaded.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/unity_project/add_package.hpp>
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>
#include <velmoth_vpm/unity_project/package_lookup.hpp>

namespace velmoth_vpm::unity_project {

namespace {

using support::error::ErrorKind;
using support::error::IoError;
using support::meta::Overloaded;

constexpr std::string_view migrate_vpm_target = "velmoth_vpm::unity_project::migrate_vpm";

// Takes any alternative of the error variant by value, so each caller names the case and returns
// the result directly.
std::unexpected<MigrateVpmError> vpm_failure(auto variant) {
  return std::unexpected(MigrateVpmError{std::move(variant)});
}

// Unlike std::isspace this ignores the locale and leaves out the vertical tab.
bool is_ascii_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string candidate_list(const std::vector<version::PackageInfo>& candidates) {
  std::string out = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The separator goes before every element but the first, so an empty list gives "[]".
    if (i > 0) out += ", ";
    out += support::text::debug_string(candidates[i]);
  }
  return out + "]";
}

// The names of the packages that declared a legacy asset the plan removes.
std::unordered_set<std::string> legacy_declarers(const PendingProjectChanges& plan) {
  // A set, because one package may declare several of the removed files and folders.
  std::unordered_set<std::string> names;
  for (const auto& f : plan.remove_legacy_files) names.insert(f.package_name);
  for (const auto& f : plan.remove_legacy_folders) names.insert(f.package_name);
  return names;
}

}  // namespace

std::string MigrateVpmError::message() const {
  // The visitor needs a handler for each alternative: adding one to the variant without a lambda
  // here does not compile.
  return std::visit(
      Overloaded{
          [](const ProjectTypeMismatch& e) { return fmt::format("Project type is {}", e.project_type); },
          [](const VpmPackageNotFound& e) { return fmt::format("VPM package {} not found", e.package_name); },
          [](const AddPackage& e) { return e.error.message(); },
          [](const Io& e) { return e.error.message; },
      },
      error);
}

std::vector<std::string> MigrateVpmError::causes() const {
  std::vector<std::string> out;
  if (const auto* e = std::get_if<AddPackage>(&error)) out.push_back(e->error.message());
  if (const auto* e = std::get_if<Io>(&error)) {
    // Follows the chain by pointer without copying the errors; it ends at the error that has no
    // cause of its own.
    for (const IoError* cause = &e->error; cause != nullptr; cause = cause->cause.get()) out.push_back(cause->message);
  }
  return out;
}

std::string MigrateVpmError::to_string() const { return support::error::chain_text(message(), causes()); }

// The result points into this object, so it is valid only while the error lives and keeps its
// alternative.
const AddPackageError* MigrateVpmError::add_package_error() const {
  const auto* e = std::get_if<AddPackage>(&error);
  return e != nullptr ? &e->error : nullptr;
}

std::vector<version::PackageInfo> curated_repository_packages(const environment::PackageCollection& collection,
                                                              const version::VersionSelector& selector) {
  std::vector<version::PackageInfo> out;
  const auto& slots = collection.repositories();
  // A slot can be empty, so it is tested before its id is read.
  const auto curated = std::find_if(
      slots.begin(), slots.end(), [](const auto& slot) { return slot && slot->repo.view.id == kCuratedRepositoryId; });
  if (curated == slots.end()) return out;
  for (const auto& [name, versions] : (*curated)->repo.view.packages) {
    if (const auto* best = version::find_best_matching_version(versions.versions, selector)) {
      out.push_back(version::PackageInfo::remote(*best, **curated));
    }
  }
  return out;
}

bool replace_char_after_pattern(std::string& text, std::string_view pattern, char expected,
                                std::string_view replacement) {
  const auto at = text.find(pattern);
  if (at == std::string::npos) return false;
  // Keeps a key from matching as the tail of a longer one: "a: " is refused inside "ba: 0".
  if (at > 0 && !is_ascii_white_space(text[at - 1])) return false;
  const auto next = at + pattern.size();
  // The bound is tested first, since the pattern may end the text. In "  a: 0" the pattern "a: "
  // is found at 2, so next is 5 and the '0' there is compared.
  if (next >= text.size() || text[next] != expected) return false;
  text.replace(next, 1, replacement);
  return true;
}

std::expected<void, MigrateVpmError> migrate_vpm(UnityProject& project,
                                                 const environment::PackageCollection& collection,
                                                 const PackageInstaller& installer, bool include_prereleases,
                                                 const ApplyOptions& options) {
  const ProjectType type = project.detect_project_type();
  std::string_view label;
  std::string_view sdk;
  if (type == ProjectType::LegacyWorlds) {
    label = "Worlds";
    sdk = "com.viroze.worlds";
  } else if (type == ProjectType::LegacyAvatars) {
    label = "Avatars";
    sdk = "com.viroze.avatars";
  } else {
    return vpm_failure(MigrateVpmError::ProjectTypeMismatch{type});
  }
  support::log::info(migrate_vpm_target, "Migrating {} Project", label);

  // Shared by the SDK and the curated packages, so both follow the same editor version and
  // prerelease rule.
  const auto selector = version::VersionSelector::latest(include_prereleases, project.unity_version);
  auto sdk_package = find_package_by_name(collection, sdk, selector);
  if (!sdk_package) return vpm_failure(MigrateVpmError::VpmPackageNotFound{std::string(sdk)});
  std::vector<version::PackageInfo> to_add{*sdk_package};

  // A trial plan over every curated package tells which of them find their
  // legacy copies in the project; only those are installed.
  auto candidates = curated_repository_packages(collection, selector);
  support::log::debug(
      migrate_vpm_target, "Trying to add the following curated packages to find legacy curated packages with legacyAssets: {}",
      candidate_list(candidates));
  // This plan is never applied, yet an error in it ends the migration.
  auto trial = add_packages(project, collection, candidates, {}, AddPackageMode::AddAsDependency, include_prereleases);
  if (!trial) return vpm_failure(MigrateVpmError::AddPackage{std::move(trial.error())});
  const auto declarers = legacy_declarers(*trial);
  // With candidates A, B and C and a plan that removes only a folder declared by B, B alone stays.
  std::erase_if(candidates, [&](const version::PackageInfo& c) { return !declarers.contains(c.manifest().name); });
  if (candidates.empty()) {
    support::log::info(migrate_vpm_target, "No legacy curated packages found");
  } else {
    for (const auto& c : candidates)
      support::log::info(migrate_vpm_target, "We found migrate curated package: {}", c.manifest().name);
  }
  to_add.insert(to_add.end(), candidates.begin(), candidates.end());

  // Planned anew, because the trial lacks the SDK and still holds the curated packages without a
  // legacy copy.
  auto plan = add_packages(project, collection, to_add, {}, AddPackageMode::AddAsDependency, include_prereleases);
  if (!plan) return vpm_failure(MigrateVpmError::AddPackage{std::move(plan.error())});
  if (auto applied = apply_pending_changes(project, installer, std::move(*plan), options); !applied) {
    return vpm_failure(MigrateVpmError::Io{std::move(applied.error())});
  }

  auto text = read_text_file(project.io, kProjectSettingsPath);
  if (!text) {
    if (text.error().kind == ErrorKind::NotFound) {
      support::log::error(migrate_vpm_target, "ProjectSettings.asset not found");
      return {};
    }
    return vpm_failure(MigrateVpmError::Io{std::move(text.error())});
  }
  // Each result gets its own variable so that both replacements run; joining the calls with ||
  // would skip the second whenever the first changed something.
  const bool native_backends =
      replace_char_after_pattern(*text, "enableNativePlatformBackendsForNewInputSystem: ", '0', "1");
  const bool old_input = replace_char_after_pattern(*text, "disableOldInputManagerSupport: ", '1', "0");
  // Reached when the values are already set or the keys are absent; the file is then not
  // rewritten.
  if (!native_backends && !old_input) return {};
  if (auto written = project.io.write_atomically(kProjectSettingsPath, *text); !written) {
    return vpm_failure(MigrateVpmError::Io{std::move(written.error())});
  }
  return {};
}

}  // namespace velmoth_vpm::unity_project
