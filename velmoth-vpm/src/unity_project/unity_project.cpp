/*
 * Loads the package state of a Unity project and writes its two manifests back.
 * `UnityProject::load` fixes the order: interrupted changes are undone, both manifests decoded, an
 * old manifest form rewritten, and only then is the Packages folder listed, because telling
 * installed folders from unlocked ones needs the lock entries. Edits through `VpmManifest` set its
 * `changed` flag, and `save` writes only flagged manifests. Lock entries are handed out as views
 * into the manifest, so they must not be kept across a change to it.
 */
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/unity_project/apply_journal.hpp>
#include <velmoth_vpm/unity_project/project_version.hpp>
#include <velmoth_vpm/utils/json_file.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>
#include <velmoth_vpm/version/loose_manifest.hpp>

namespace velmoth_vpm::unity_project {

namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;
using version::DependencyMap;
using version::Version;
using version::VersionRange;

namespace {

constexpr std::string_view unity_project_target = "velmoth_vpm::unity_project";
// These paths are relative to the project root, which `ProjectRootIo` holds.
const std::filesystem::path kVpmManifestPath = "Packages/vpm-manifest.json";
const std::filesystem::path kUpmManifestPath = "Packages/manifest.json";
const std::filesystem::path kPackagesFolder = "Packages";
const std::filesystem::path kProjectVersionPath = "ProjectSettings/ProjectVersion.txt";

constexpr std::string_view kUpmDependencyExpecting =
    "one of: a 'SemVer' compatible value; a value starting with 'file:'; a Git URL starting with 'git:' or "
    "'git+', or ending with '.git'.";

// The range text that older tools wrote and that the repair write replaces.
constexpr std::string_view kRepairMarker = "\"3.2-3.8\"";

// A package name of a manifest map: refused (placed at the member) unless it
// can be a folder name under Packages.
json::Status check_name(json::Reader& r, std::string_view name) {
  if (auto refused = version::check_package_name(name)) return std::unexpected(r.custom(std::move(*refused)));
  return {};
}

// Serves both maps of the VPM manifest, with `Entry` supplying the decoding. The name is checked
// before its entry is decoded, and the first bad name or entry fails the whole map.
template <class Entry, class Map>
json::Status read_named_map(json::Reader& r, Map& out) {
  return json::read_map(r, [&](json::Reader& r, std::string_view key) -> json::Status {
    std::string name(key);
    if (auto ok = check_name(r, name); !ok) return ok;
    auto entry = Entry::deserialize(r);
    if (!entry) return std::unexpected(std::move(entry).error());
    out.insert(std::move(name), std::move(*entry));
    return {};
  });
}

// The callback in `read_vpm_manifest` tells the fields apart by their position here: 0 is
// `dependencies`, 1 is `locked`. Reordering this list without changing the callback would send
// each map to the wrong decoder.
constexpr json::FieldSpec kVpmFields[] = {{"dependencies"}, {"locked"}};
constexpr json::RecordShape kVpmShape{.name = "AsJson", .fields = kVpmFields};

json::Result<VpmManifest> read_vpm_manifest(json::Reader& r) {
  VpmManifest manifest;
  json::Status s = json::read_record(r, kVpmShape, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) return read_named_map<version::VpmDependency>(r, manifest.dependencies);
    return read_named_map<version::VpmLockedDependency>(r, manifest.locked);
  });
  if (!s) return std::unexpected(std::move(s).error());
  return manifest;
}

// Keeps unknown top-level members as well, because `save` writes `manifest.json` back as a whole:
// without them a member such as `scopedRegistries` would be lost. The dependencies are stored
// twice, as text for writing and as a lookup map for `has_upm_dependency`.
json::Result<UpmManifest> read_upm_manifest(json::Reader& r) {
  UpmManifest manifest;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view key) -> json::Status {
    std::string name(key);
    if (name != "dependencies") {
      auto value = r.read_value();
      if (!value) return std::unexpected(std::move(value).error());
      manifest.json.insert(std::move(name), std::move(*value));
      return {};
    }
    json::Object texts;
    std::unordered_map<std::string, UpmDependency> lookup;
    json::Status d = json::read_map(r, [&](json::Reader& r, std::string_view dep) -> json::Status {
      std::string dep_name(dep);
      auto text = r.read_string(kUpmDependencyExpecting);
      if (!text) return std::unexpected(std::move(text).error());
      std::string written(*text);
      UpmDependency parsed;
      // No form is enforced: `1.0.0` is held as a `Version`, while `file:../pkg` or any other
      // string is held as text.
      if (auto v = Version::parse(written)) {
        parsed.value = std::move(*v);
      } else {
        parsed.value = written;
      }
      // This insert copies `dep_name` and the next one moves it away, so the two cannot trade
      // places. For a repeated name the lookup keeps the last value.
      lookup.insert_or_assign(dep_name, std::move(parsed));
      texts.insert(std::move(dep_name), json::Value(std::move(written)));
      return {};
    });
    if (!d) return d;
    manifest.json.insert(std::move(name), json::Value(std::move(texts)));
    manifest.dependencies = std::move(lookup);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return manifest;
}

// Reads a manifest file by the shared rules: absent when missing or blank.
template <class Decode>
auto read_manifest(const io::ProjectRootIo& io, const std::filesystem::path& path, Decode&& decode) {
  return utils::load_json_file(io, path, std::forward<Decode>(decode));
}

void write_dependency_map(json::Writer& w, const DependencyMap& map) {
  w.begin_object();
  for (const auto& [name, range] : map) w.key(name).string(range.to_string());
  w.end_object();
}

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto c = support::text::decode_utf8(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    // The decoder's length is the step for valid and invalid sequences alike, so each invalid one
    // gives a single replacement character. The loop ends only because that length is never zero.
    pos += c.length;
  }
  return out;
}

// The strict counterpart of `lossy_utf8`: the first invalid sequence decides, and empty text
// counts as valid.
bool is_utf8_text(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto c = support::text::decode_utf8(bytes, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

// Rewrites an old manifest form at once; every failure is dropped.
void repair_if_needed(const io::ProjectRootIo& io, const VpmManifest& manifest) {
  auto file = io.open(kVpmManifestPath);
  if (!file) return;
  auto bytes = utils::read_to_end(std::move(*file));
  // The raw file is searched, not the decoded manifest. The marker includes its quotes, so it
  // matches only a complete JSON string, and a file without it is left untouched.
  if (!bytes || bytes->find(kRepairMarker) == std::string::npos) return;
  (void)io.write_atomically(kVpmManifestPath, vpm_manifest_text(manifest));
}

// Sorts each folder under Packages into `installed_packages` or `unlocked_packages`. The VPM
// manifest must be loaded by then: with an empty lock, every folder would count as unlocked.
io::IoResult<void> list_packages(UnityProject& project) {
  auto listing = project.io.read_dir(kPackagesFolder);
  if (!listing) {
    // A project without a Packages folder simply has no packages; any other listing error ends the
    // load.
    if (listing.error().kind == ErrorKind::NotFound) {
      support::log::warn(unity_project_target, "Packages directory not found");
      return {};
    }
    return std::unexpected(listing.error());
  }
  for (;;) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return {};
    auto type = (*entry)->file_type();
    if (!type) return std::unexpected(type.error());
    // Plain files are passed over, among them the two manifests, which lie in this same folder.
    if (!type->is_dir) continue;
    // The converted name is for comparing and storing. The path below uses the name as the file
    // system gave it, so a folder whose name is not valid UTF-8 can still be read.
    std::string folder = lossy_utf8((*entry)->file_name().native());
    const std::filesystem::path manifest_path = kPackagesFolder / (*entry)->file_name() / "package.json";
    std::optional<version::PackageManifest> manifest;
    // A package.json that is absent, unreadable, blank or not decodable leaves `manifest` empty;
    // the folder then counts as unlocked and the load goes on.
    if (auto bytes = utils::read_file_if_exists(project.io, manifest_path); bytes && *bytes &&
                                                                          !utils::is_blank_json(**bytes)) {
      if (auto loose = version::LooseManifest::deserialize(**bytes, manifest_path)) {
        manifest = std::move(*loose).into_manifest();
      }
    }
    // Installed takes three things: a manifest, a folder named exactly like the package, and a
    // lock entry. Package `com.a.b` in a folder `b` is unlocked even when `com.a.b` is locked.
    if (manifest && manifest->name == folder && project.get_locked(folder)) {
      project.installed_packages.insert_or_assign(folder, std::move(*manifest));
    } else {
      project.unlocked_packages.push_back(UnlockedPackage{std::move(folder), std::move(manifest)});
    }
  }
}

io::IoResult<void> read_unity_version(UnityProject& project) {
  auto read = read_project_version(project.io);
  if (!read) return std::unexpected(std::move(read.error()));
  project.unity_version = read->unity_version;
  project.unity_revision = std::move(read->unity_revision);
  return {};
}

// One static map, so that a view can point to an empty map that outlives the call.
const DependencyMap& shared_empty_map() {
  static const DependencyMap empty;
  return empty;
}

// The view borrows from the manifest entry instead of copying it. Its dependency pointer is never
// null, so readers need not tell an absent map from an empty one.
LockedEntry view_of(const std::string& name, const version::VpmLockedDependency& locked) {
  return LockedEntry{name, &locked.version, locked.dependencies ? &*locked.dependencies : &shared_empty_map()};
}

}  // namespace

// `save` skips a manifest whose flag is off, so an edit that bypassed this flag would stay in
// memory only.
void VpmManifest::add_dependency(std::string name, VersionRange range) {
  changed = true;
  dependencies.insert(std::move(name), version::VpmDependency{std::move(range)});
}

void VpmManifest::add_locked(std::string name, Version version, DependencyMap deps) {
  changed = true;
  locked.insert(std::move(name), version::VpmLockedDependency{std::move(version), std::move(deps)});
}

// Built from the two maps alone, unlike the UPM manifest, which is written from its kept JSON.
// Both members are written even when they are empty.
std::string vpm_manifest_text(const VpmManifest& manifest) {
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  w.begin_object();
  w.key("dependencies").begin_object();
  for (const auto& [name, dep] : manifest.dependencies) {
    w.key(name).begin_object().key("version").string(dep.version.to_string()).end_object();
  }
  w.end_object();
  w.key("locked").begin_object();
  for (const auto& [name, locked] : manifest.locked) {
    w.key(name).begin_object().key("version").string(locked.version.to_string());
    // Keeps absent and empty apart: an entry read without `dependencies` is written without it,
    // while one from `add_locked` gets the member even for an empty map.
    if (locked.dependencies) {
      w.key("dependencies");
      write_dependency_map(w, *locked.dependencies);
    }
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return out;
}

// The name is checked before it becomes part of a path, so a refused name gives `InvalidInput` and
// no path.
io::IoResult<std::filesystem::path> package_folder(std::string_view name) {
  if (auto refused = version::check_package_name(name)) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, std::move(*refused)));
  }
  return kPackagesFolder / std::filesystem::path(std::string(name));
}

// The first occurrence of the key wins, wherever it stands, and the result is a view into `text`.
// Callers include the colon in the key: `m_EditorVersion:` does not match inside
// `m_EditorVersionWithRevision:`, but `m_EditorVersion` would.
std::optional<std::string_view> parse_project_version_line(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  // On a last line without a line break the search gives `npos`, and `substr` then keeps the whole
  // rest. Stopping at `\r` as well handles Windows line ends.
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  return support::text::trim_white_space(rest);
}

// In `2022.3.6f1 (abc123)` the parentheses are at 11 and 18, so 18 - 11 - 1 = 6 characters from 12
// on give `abc123`. An empty pair gives an empty view, not none.
std::optional<std::string_view> parse_revision_in_parentheses(std::string_view value) {
  auto open = value.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  auto close = value.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return value.substr(open + 1, close - open - 1);
}

// Failures to open, read or decode the file as UTF-8 are all reported as `NotFound`, with the
// cause in the text; a readable file with unusable content gives `InvalidData`.
io::IoResult<ProjectVersionFile> read_project_version(const io::ProjectRootIo& project) {
  auto file = project.open(kProjectVersionPath);
  if (!file) {
    return std::unexpected(
        IoError(ErrorKind::NotFound, "Error opening ProjectVersion.txt: " + file.error().to_string()));
  }
  auto text = utils::read_to_end(std::move(*file));
  if (!text) {
    return std::unexpected(
        IoError(ErrorKind::NotFound, "Error reading ProjectVersion.txt: " + text.error().to_string()));
  }
  if (!is_utf8_text(*text)) {
    return std::unexpected(
        IoError(ErrorKind::NotFound, "Error reading ProjectVersion.txt: stream did not contain valid UTF-8"));
  }
  auto editor = parse_project_version_line(*text, "m_EditorVersion:");
  if (!editor) {
    return std::unexpected(
        IoError(ErrorKind::InvalidData, "Failed to parse m_EditorVersion: No m_EditorVersion was found"));
  }
  auto parsed = version::UnityVersion::parse(*editor);
  if (!parsed) {
    return std::unexpected(
        IoError(ErrorKind::InvalidData, fmt::format("Failed to parse m_EditorVersion: {}", *editor)));
  }
  ProjectVersionFile out{.unity_version = *parsed, .unity_revision = std::nullopt};
  // The revision line may be absent, but one that is present must hold a pair of parentheses, else
  // the whole read fails.
  if (auto with_revision = parse_project_version_line(*text, "m_EditorVersionWithRevision:")) {
    auto revision = parse_revision_in_parentheses(*with_revision);
    if (!revision) {
      return std::unexpected(IoError(ErrorKind::InvalidData, "Failed to parse m_EditorVersionWithRevision"));
    }
    // Copied, because the view points into `text`, which ends with this function.
    out.unity_revision = std::string(*revision);
  }
  return out;
}

io::IoResult<UnityProject> UnityProject::load(std::filesystem::path folder) {
  UnityProject project{.io = io::ProjectRootIo(std::move(folder))};
  // Package changes that stopped half way are undone before anything is read.
  recover_interrupted_changes(project.io);

  auto vpm = read_manifest(project.io, kVpmManifestPath, read_vpm_manifest);
  if (!vpm) return std::unexpected(vpm.error());
  // With no file, or a blank one, the manifest keeps its default empty state.
  if (*vpm) project.vpm_manifest = std::move(**vpm);
  // Loading is not an edit: with the flag off, `save` leaves the file alone until something
  // changes.
  project.vpm_manifest.changed = false;

  auto upm = read_manifest(project.io, kUpmManifestPath, read_upm_manifest);
  if (!upm) return std::unexpected(upm.error());
  if (*upm) project.upm_manifest = std::move(**upm);
  project.upm_manifest.changed = false;

  // Writes the manifest decoded above, so it has to follow the decoding; it returns nothing, and
  // the load goes on whatever happens.
  repair_if_needed(project.io, project.vpm_manifest);

  if (auto listed = list_packages(project); !listed) return std::unexpected(listed.error());
  if (auto read = read_unity_version(project); !read) return std::unexpected(read.error());
  return project;
}

io::IoResult<void> UnityProject::save() {
  struct Pending {
    // A reference to the manifest's own flag, so clearing it through the table clears it in the
    // project.
    bool& changed;
    const std::filesystem::path& path;
    std::string (*serialize)(const UnityProject&);
  };
  const Pending writes[] = {
      {vpm_manifest.changed, kVpmManifestPath, [](const UnityProject& p) { return vpm_manifest_text(p.vpm_manifest); }},
      {upm_manifest.changed, kUpmManifestPath,
       [](const UnityProject& p) { return json::to_pretty(json::Value(p.upm_manifest.json)); }},
  };
  for (const auto& write : writes) {
    if (!write.changed) continue;
    if (auto made = io.create_dir_all(kPackagesFolder); !made) return made;
    if (auto written = io.write_atomically(write.path, write.serialize(*this)); !written) return written;
    // Cleared only once the write has succeeded, so a failed manifest is tried again by the next
    // `save`. If the second write fails, the first stays written and its flag stays off.
    write.changed = false;
  }
  return {};
}

std::optional<LockedEntry> UnityProject::get_locked(std::string_view name) const {
  const auto* entry = vpm_manifest.locked.find_entry(name);
  if (entry == nullptr) return std::nullopt;
  // The view is made from the stored key, not from `name`, so it does not depend on the caller's
  // string.
  return view_of(entry->first, entry->second);
}

std::vector<LockedEntry> UnityProject::locked_entries() const {
  std::vector<LockedEntry> out;
  out.reserve(vpm_manifest.locked.size());
  for (const auto& [name, locked] : vpm_manifest.locked) out.push_back(view_of(name, locked));
  return out;
}

bool UnityProject::has_upm_dependency(std::string_view name) const {
  return upm_manifest.dependencies.contains(std::string(name));
}

// The first match wins, so the order is part of the result: lock entries, then UPM dependencies,
// then SDK files. A project that locks both the avatars and the worlds package is `Avatars`.
ProjectType UnityProject::detect_project_type() const {
  if (get_locked("com.viroze.avatars")) return ProjectType::Avatars;
  if (get_locked("com.viroze.worlds")) return ProjectType::Worlds;
  // Any VPM entry ends the search here; the checks below run only when both VPM maps are empty.
  if (!vpm_manifest.dependencies.empty() || !vpm_manifest.locked.empty()) return ProjectType::VpmStarter;
  if (has_upm_dependency("com.viroze.avatars")) return ProjectType::UpmAvatars;
  if (has_upm_dependency("com.viroze.worlds")) return ProjectType::UpmWorlds;
  if (has_upm_dependency("com.viroze.base")) return ProjectType::UpmStarter;
  // From here on the disk is asked at the time of the call, while the checks above use the loaded
  // manifests.
  if (io.is_file("Assets/VIRSDK/Plugins/VIRSDK2.dll")) return ProjectType::LegacySdk2;
  if (io.is_file("Assets/VIRSDK/Plugins/VIRSDK3.dll")) return ProjectType::LegacyWorlds;
  if (io.is_file("Assets/VIRSDK/Plugins/VIRSDK3A.dll")) return ProjectType::LegacyAvatars;
  return ProjectType::Unknown;
}

}  // namespace velmoth_vpm::unity_project
