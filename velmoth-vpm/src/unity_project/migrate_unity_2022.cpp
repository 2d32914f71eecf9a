/*
 * Moves a project's installed SDK packages to versions for a newer Unity editor and cleans up what
 * the old editor left behind. Both public migrations describe their differences in a Migration
 * value and hand it to migrate_packages, which edits the project in memory, builds one plan and
 * applies it. The Unity 6000 path then does its own work on disk: a walk of Assets gathers scene
 * GUIDs for the marker, and a line-based pass strips stale defines from the project settings.
 * Failures up to the package step are returned as MigrateUnityError, later ones are only logged.
 */
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/meta/overloaded.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/unity_project/add_package.hpp>
#include <velmoth_vpm/unity_project/package_lookup.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

namespace velmoth_vpm::unity_project {

namespace {

namespace json = support::json;
using support::text::trim_start_white_space;
using support::text::trim_white_space;

// The dot must not be the first character, so a file named just ".unity" is no scene, and
// "Main.unity.meta" fails because only the last extension counts.
bool is_scene_file(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "unity";
}

// The meta file's name is the scene's full name plus ".meta", so Main.unity is looked up as
// Main.unity.meta. The value is returned as written, without checking that it is a well-formed
// GUID.
std::optional<std::string> scene_guid(const io::ProjectRootIo& io, const std::filesystem::path& scene) {
  auto file = io.open(scene.string() + ".meta");
  if (!file) return std::nullopt;
  auto text = utils::read_to_end(std::move(*file));
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto trimmed = trim_white_space(line);
    if (!trimmed.starts_with("guid:")) continue;
    const auto value = trim_white_space(trimmed.substr(5));
    // The first "guid:" line decides: when it has no value the search stops here, and later lines
    // are not tried.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// Compared with whole entries between semicolons, so a define such as LOOM_EXTRA does not match
// LOOM.
constexpr std::array<std::string_view, 3> kStaleDefines = {"LOOM", "LOOMSHARP", "VIR_ENABLE_PLAYER_PERSISTENCE"};

// Shared log target: the warnings of the Unity 6000 migration appear under this name too.
constexpr std::string_view migrate_unity_2022_target = "velmoth_vpm::unity_project::migrate_unity_2022";

using support::error::ErrorKind;
using support::error::IoError;
using support::meta::Overloaded;

// Wraps one alternative of the error variant so that it can be returned directly from a function
// with any expected value type.
std::unexpected<MigrateUnityError> unity_failure(auto variant) {
  return std::unexpected(MigrateUnityError{std::move(variant)});
}

// What tells the two migrations apart.
struct Migration {
  std::uint16_t required_major;
  MigrateUnityError required_error;
  // The two spans only refer to their names, so the arrays behind them must outlive the Migration;
  // the constants below have static storage.
  std::span<const std::string_view> removed_upm_dependencies;
  std::span<const std::string_view> upgraded_packages;
  version::UnityVersion target;
  bool allow_prerelease;
};

constexpr std::array<std::string_view, 2> kXrPackages = {"com.unity.xr.oculus.standalone",
                                                         "com.unity.xr.openvr.standalone"};
constexpr std::array<std::string_view, 1> kVsCodePackage = {"com.unity.ide.vscode"};
constexpr std::array<std::string_view, 4> kSdk2022 = {"com.viroze.base", "com.viroze.avatars", "com.viroze.worlds",
                                                      "com.viroze.core.vpm-resolver"};
// The resolver package of the 2022 list is absent here, so the move to Unity 6000 does not ask for
// a new version of it.
constexpr std::array<std::string_view, 3> kSdk6000 = {"com.viroze.base", "com.viroze.avatars", "com.viroze.worlds"};

// The common part: the version check, the manifest removals and the package
// upgrades, applied (or, with nothing to upgrade, the manifests saved).
std::expected<void, MigrateUnityError> migrate_packages(UnityProject& project,
                                                        const environment::PackageCollection& collection,
                                                        const PackageInstaller& installer, const ApplyOptions& options,
                                                        const Migration& m, bool warn_without_sdk) {
  // Checked before anything is touched, so a project on the wrong major version comes back
  // unchanged, in memory as well.
  if (project.unity_version.major != m.required_major) return std::unexpected(m.required_error);
  if (warn_without_sdk && std::none_of(m.upgraded_packages.begin(), m.upgraded_packages.end(),
                                       [&](std::string_view name) { return project.get_locked(name).has_value(); })) {
    support::log::warn(migrate_unity_2022_target, "It looks migrating projects without vpm VIRSDK. this may not intended");
  }
  // This edits only the manifest held in memory. No file is written until every package below has
  // been found.
  for (const auto name : m.removed_upm_dependencies) remove_upm_dependency(project.upm_manifest, name);

  const auto selector = version::VersionSelector::latest(m.allow_prerelease, m.target);
  std::vector<version::PackageInfo> to_add;
  for (const auto name : m.upgraded_packages) {
    // Only packages already locked are upgraded; a migration does not itself request an SDK
    // package the project lacks.
    if (!project.get_locked(name)) continue;
    auto found = find_package_by_name(collection, name, selector);
    if (!found) return unity_failure(MigrateUnityError::VpmPackageNotFound{std::string(name)});
    to_add.push_back(*found);
  }

  // The manifest edit above still has to reach the disk when there is no package to upgrade, hence
  // the plain save.
  if (to_add.empty()) {
    if (auto saved = project.save(); !saved) return unity_failure(MigrateUnityError::Io{std::move(saved.error())});
    return {};
  }
  // All upgrades go into a single plan, so the packages are resolved against each other's new
  // versions instead of one at a time.
  auto plan = add_packages(project, collection, to_add, {}, AddPackageMode::AddAsDependency, m.allow_prerelease);
  if (!plan) return unity_failure(MigrateUnityError::AddPackage{std::move(plan.error())});
  if (auto applied = apply_pending_changes(project, installer, std::move(*plan), options); !applied) {
    return unity_failure(MigrateUnityError::Io{std::move(applied.error())});
  }
  return {};
}

}  // namespace

std::string MigrateUnityError::message() const {
  return std::visit(
      Overloaded{
          [](const NotUnity2019&) { return std::string("Unity version is not 2019.x"); },
          [](const NotUnity2022&) { return std::string("Unity version is not 2022.x"); },
          [](const VpmPackageNotFound& e) { return fmt::format("VPM package {} not found", e.package_name); },
          [](const AddPackage& e) { return e.error.message(); },
          [](const Io& e) { return e.error.message; },
      },
      error);
}

// For an I/O error the walk starts at the wrapped error itself, so the first cause equals
// message(). The chain text leaves out causes the message already contains, which keeps to_string
// from saying it twice.
std::vector<std::string> MigrateUnityError::causes() const {
  std::vector<std::string> out;
  if (const auto* e = std::get_if<AddPackage>(&error)) out.push_back(e->error.message());
  if (const auto* e = std::get_if<Io>(&error)) {
    for (const IoError* cause = &e->error; cause != nullptr; cause = cause->cause.get()) out.push_back(cause->message);
  }
  return out;
}

std::string MigrateUnityError::to_string() const { return support::error::chain_text(message(), causes()); }

// The pointer refers into this object and is valid only while the error lives and keeps its
// current alternative.
const AddPackageError* MigrateUnityError::add_package_error() const {
  const auto* e = std::get_if<AddPackage>(&error);
  return e != nullptr ? &e->error : nullptr;
}

std::expected<void, MigrateUnityError> migrate_unity_2022(UnityProject& project,
                                                          const environment::PackageCollection& collection,
                                                          const PackageInstaller& installer,
                                                          const ApplyOptions& options) {
  const Migration m{2019, {MigrateUnityError::NotUnity2019{}}, kXrPackages, kSdk2022, kUnity2022Target, false};
  return migrate_packages(project, collection, installer, options, m, /*warn_without_sdk=*/true);
}

std::expected<void, MigrateUnityError> migrate_unity_6000(UnityProject& project,
                                                          const environment::PackageCollection& collection,
                                                          const PackageInstaller& installer,
                                                          const ApplyOptions& options) {
  // Copied before the project is handed over for modification, so the marker records the version
  // the project came from.
  const version::UnityVersion upgraded_from = project.unity_version;
  const Migration m{2022, {MigrateUnityError::NotUnity2022{}}, kVsCodePackage, kSdk6000, kUnity6000Target, true};
  if (auto migrated = migrate_packages(project, collection, installer, options, m, /*warn_without_sdk=*/false);
      !migrated) {
    return migrated;
  }

  // The package changes are already applied at this point, so a problem from here on is logged and
  // the migration still reports success.
  if (auto marker = write_vir_upgrade_marker(project.io, upgraded_from); !marker) {
    support::log::warn(migrate_unity_2022_target, "could not write the VIRoze upgrade marker: {}", marker.error().to_string());
  }
  // Asked after the upgrade, on the project's resulting state. With the worlds SDK locked its
  // defines are still wanted, and the settings file is not even read.
  if (project.get_locked("com.viroze.worlds")) return {};

  auto text = read_text_file(project.io, kProjectSettingsPath);
  if (!text) {
    support::log::warn(migrate_unity_2022_target, "could not read ProjectSettings.asset: {}", text.error().to_string());
    return {};
  }
  auto cleaned = remove_world_scripting_defines(*text);
  // No value means that nothing was stale, so the settings file is not rewritten.
  if (!cleaned) return {};
  // Through a temporary file: a write cut short must not truncate the settings.
  if (auto written = project.io.write_atomically(kProjectSettingsPath, *cleaned); !written) {
    support::log::warn(migrate_unity_2022_target, "could not clean stale Loom defines: {}", written.error().to_string());
  }
  return {};
}

void remove_upm_dependency(UpmManifest& manifest, std::string_view name) {
  manifest.changed = true;
  auto* dependencies = manifest.json.find("dependencies");
  // A manifest whose "dependencies" is missing or not an object is left as it is; the member is
  // not created.
  if (dependencies == nullptr) return;
  auto* object = dependencies->if_object();
  if (object == nullptr) return;
  object->swap_remove(name);
}

io::IoResult<std::string> read_text_file(const io::ProjectRootIo& io, const std::filesystem::path& path) {
  auto file = io.open(path);
  if (!file) return std::unexpected(file.error());
  auto text = utils::read_to_end(std::move(*file));
  if (!text) return std::unexpected(text.error());
  // Checked once here for the callers that edit the text. The scene meta files are read without
  // this check.
  if (!support::text::is_valid_utf8(*text)) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

// Recursion shares one output vector, so after a failure it still holds the GUIDs gathered up to
// that point. Duplicates are not removed.
io::IoResult<void> collect_scene_guids(const io::ProjectRootIo& io, const std::filesystem::path& folder,
                                       std::vector<std::string>& guids) {
  auto listing = io.read_dir(folder);
  if (!listing) return std::unexpected(listing.error());
  for (;;) {
    auto entry = listing->next();
    // Two layers: an error means the listing broke off, while a successful but empty entry marks
    // its end.
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return {};
    auto type = (*entry)->file_type();
    if (!type) return std::unexpected(type.error());
    const auto path = folder / (*entry)->file_name();
    // Tested before the name, so a folder called "Old.unity" is walked and not taken for a scene.
    if (type->is_dir) {
      if (auto walked = collect_scene_guids(io, path, guids); !walked) return walked;
      continue;
    }
    if (!is_scene_file((*entry)->file_name().string())) continue;
    if (auto guid = scene_guid(io, path)) guids.push_back(std::move(*guid));
  }
}

std::string vir_upgrade_marker_text(const version::UnityVersion& upgraded_from,
                                    const std::vector<std::string>& scenes) {
  json::Object from;
  from.insert("full", json::Value(upgraded_from.to_string()));
  from.insert("major", json::Value(static_cast<std::uint64_t>(upgraded_from.major)));
  from.insert("minor", json::Value(static_cast<std::uint64_t>(upgraded_from.minor)));
  // The version's revision is stored as "patch": 2022.3.22f1 gives major 2022, minor 3 and patch
  // 22, and only "full" carries the rest.
  from.insert("patch", json::Value(static_cast<std::uint64_t>(upgraded_from.revision)));
  json::Array list;
  for (const auto& s : scenes) list.emplace_back(s);
  json::Object marker;
  marker.insert("upgradedFrom", json::Value(std::move(from)));
  marker.insert("wizardCompleted", json::Value(false));
  marker.insert("sceneList", json::Value(std::move(list)));
  return json::to_pretty(json::Value(std::move(marker)));
}

io::IoResult<void> write_vir_upgrade_marker(const io::ProjectRootIo& io, const version::UnityVersion& upgraded_from) {
  std::vector<std::string> scenes;
  // Without an Assets folder the marker is still written, with an empty scene list. An error
  // during the walk returns before any marker is written.
  if (auto assets = io.metadata("Assets"); assets && assets->is_dir) {
    if (auto walked = collect_scene_guids(io, "Assets", scenes); !walked) return walked;
  }
  // Library may not exist yet, and the write below needs its parent folder.
  if (auto made = io.create_dir_all("Library"); !made) return made;
  return io.write("Library/VIRProjectUpgradeMarker.json", vir_upgrade_marker_text(upgraded_from, scenes));
}

std::optional<std::string> remove_world_scripting_defines(std::string_view text) {
  // Chosen once for the whole text: a single CRLF anywhere makes every line of the result end in
  // CRLF.
  const std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  // A final line break yields one last empty line, so "a\nb\n" becomes "a", "b" and "", and
  // joining them restores the break.
  for (std::size_t start = 0;;) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  bool changed = false;
  bool inside = false;
  std::size_t key_indent = 0;
  for (auto& line : lines) {
    const std::size_t indent = line.size() - trim_start_white_space(line).size();
    const std::string_view trimmed = trim_white_space(line);
    // The key must stand alone on its line; one with an inline value does not open a block.
    if (trimmed == "scriptingDefineSymbols:") {
      inside = true;
      key_indent = indent;
      continue;
    }
    if (!inside) continue;
    // The block ends at the first non-blank line indented no deeper than its key. With the key at
    // 2 blanks, an entry at 4 belongs to it and a key at 2 closes it; blank lines do not.
    if (!trimmed.empty() && indent <= key_indent) {
      inside = false;
      continue;
    }
    const auto colon = trimmed.find(": ");
    // An entry without a value has no ": " left after trimming and is kept unchanged.
    if (colon == std::string_view::npos) continue;
    const std::string_view target = trimmed.substr(0, colon);
    const std::string_view value = trimmed.substr(colon + 2);
    std::vector<std::string_view> kept;
    bool dropped = false;
    for (std::size_t start = 0;;) {
      const auto semi = value.find(';', start);
      const auto piece = value.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
      // Pieces are compared exactly and untrimmed. "Standalone: LOOM;FOO;LOOMSHARP" keeps only FOO
      // and becomes "Standalone: FOO"; empty pieces between semicolons are kept.
      if (std::find(kStaleDefines.begin(), kStaleDefines.end(), piece) != kStaleDefines.end()) {
        dropped = true;
      } else {
        kept.push_back(piece);
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    // Lines that lose nothing are not rebuilt, so they keep their exact text, trailing blanks
    // included.
    if (!dropped) continue;
    std::string rebuilt = line.substr(0, indent);
    rebuilt += target;
    rebuilt += ": ";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) rebuilt += ';';
      rebuilt += kept[i];
    }
    // The target and the kept pieces are views into this line, so it may be replaced only once the
    // new text is complete.
    line = std::move(rebuilt);
    changed = true;
  }
  if (!changed) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Endings go between lines, not after the last, which adds no line break the input did not
    // have.
    if (i > 0) out += ending;
    out += lines[i];
  }
  return out;
}

io::IoResult<void> remove_world_scripting_defines_in_project(const io::ProjectRootIo& io) {
  auto text = read_text_file(io, kProjectSettingsPath);
  if (!text) {
    // No settings file means no defines to remove, which counts as success here, whereas
    // migrate_unity_6000 logs a warning for it. Other read errors, invalid UTF-8 included, go to
    // the caller.
    if (text.error().kind == ErrorKind::NotFound) return {};
    return std::unexpected(text.error());
  }
  auto updated = remove_world_scripting_defines(*text);
  if (!updated) return {};
  return io.write_atomically(kProjectSettingsPath, *updated);
}

}  // namespace velmoth_vpm::unity_project
