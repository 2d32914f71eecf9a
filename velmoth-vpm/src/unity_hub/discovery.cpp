/*
 * Finds the editors Unity Hub knows, either by running the Hub and parsing its listing or by
 * reading its files and scanning its install folders, then passes them on to update the
 * environment's Unity records. The file route runs three tasks on the blocking pool: the default
 * folder, the secondary folder and the Hub's own list. Their results are merged so that a scanned
 * editor takes precedence over a listed one of the same version and architecture. Records are
 * updated only after the chosen route has succeeded.
 */
#include <velmoth_vpm/unity_hub/discovery.hpp>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/unity_hub/hub_files.hpp>

namespace velmoth_vpm::unity_hub {

namespace fs = std::filesystem;
namespace known_folder = platform::known_folder;
using environment::HubEditor;
using support::error::ErrorKind;
using support::error::IoError;
using version::UnityVersion;

namespace {

using FoundList = std::expected<std::vector<FoundEditor>, IoError>;

/// The merge's key: a version and whether the editor is an Arm64 one (an
/// unknown architecture counts as X86_64).
struct EditorKey {
  UnityVersion version;
  bool arm64 = false;
  friend bool operator==(const EditorKey&, const EditorKey&) = default;
};
// The architecture takes the lowest bit, so the x86_64 and Arm64 editors of one version get
// different hashes.
struct EditorKeyHash {
  std::size_t operator()(const EditorKey& key) const {
    return std::hash<UnityVersion>{}(key.version) * 2 + (key.arm64 ? 1 : 0);
  }
};
EditorKey key_of(const FoundEditor& editor) { return {editor.version, editor.architecture == EditorArchitecture::Arm64}; }

// A missing architecture counts as x86_64, while a text other than the two known ones becomes
// Unknown.
EditorArchitecture architecture_of(const std::optional<std::string>& text) {
  if (!text || *text == "x86_64") return EditorArchitecture::X86_64;
  if (*text == "arm64") return EditorArchitecture::Arm64;
  return EditorArchitecture::Unknown;
}

/// The editors "editors-v2.json" lists; nothing for a file that cannot be used.
std::vector<FoundEditor> listed_editors(const fs::path& file) {
  std::vector<FoundEditor> out;
  for (const LocatedEditor& entry : load_editors_v2(file)) {
    auto version = UnityVersion::parse(entry.version);
    if (!version) continue;
    const EditorArchitecture architecture = architecture_of(entry.architecture);
    // One entry can name several paths; each becomes an editor of its own with the entry's version
    // and architecture.
    for (std::string& path : entry.paths()) out.push_back(FoundEditor{fs::path(std::move(path)), *version, architecture});
  }
  return out;
}

/// The secondary install folder: the text of "secondaryInstallPath.json" when
/// not empty, else the machine-wide location of the Hub's settings files when
/// not empty.
std::optional<fs::path> secondary_install_folder(const fs::path& hub_data, const fs::path& all_users) {
  // An empty text here does not end the search; the settings files are still consulted.
  if (auto named = load_secondary_install_path(hub_data / SECONDARY_INSTALL_PATH_FILE); named && !named->empty()) {
    return fs::path(std::move(*named));
  }
  // Read in this order; each file that holds a value replaces the one before.
  std::optional<std::string> machine_wide;
  // An empty string is a value too and replaces an earlier path: "D:\Editors" from the first file
  // followed by "" from the last gives no secondary folder.
  const auto take = [&machine_wide](std::optional<std::string> value) {
    if (value) machine_wide = std::move(value);
  };
  take(UnityHubSettings::load_in(hub_data, HUB_SETTINGS_FILE));
  take(UnityHubSettings::load(all_users / "Unity" / "config" / SERVICES_CONFIG_FILE));
  take(UnityHubSettings::load_in(hub_data, HUB_SETTINGS_FILE_NO_EXTENSION));
  if (machine_wide && !machine_wide->empty()) return fs::path(std::move(*machine_wide));
  return std::nullopt;
}

// Folds two layers of failure into one: the task itself failing to complete, and the error its
// work returned.
FoundList joined(support::tasks::JoinHandle<FoundList>& handle) {
  auto result = handle.join();
  if (!result) return std::unexpected(result.error().to_io_error());
  return std::move(*result);
}

}  // namespace

std::optional<fs::path> default_install_folder(const HubFilesOptions& options) {
  auto programs = known_folder::find(known_folder::KnownFolder::ProgramFiles, options.sources);
  if (!programs) return std::nullopt;
  return *programs / "Unity" / "Hub" / "Editor";
}

DiscoveryResult find_hub_editors_in_files(support::tasks::Pool& blocking, const HubFilesOptions& options) {
  // A missing program files folder only leaves the default scan empty, whereas the two lookups
  // below are required and end the discovery when they fail.
  const std::optional<fs::path> default_folder = default_install_folder(options);
  auto app_data = known_folder::find(known_folder::KnownFolder::AppData, options.sources);
  if (!app_data) return std::unexpected(IoError(ErrorKind::NotFound, "APPDATA environment variable is not set"));
  const fs::path hub_data = *app_data / HUB_DATA_FOLDER_NAME;
  auto all_users = known_folder::find(known_folder::KnownFolder::AllUsersProfile, options.sources);
  if (!all_users) {
    return std::unexpected(IoError(ErrorKind::NotFound, "ALLUSERSPROFILE environment variable is not set"));
  }
  const EditorLayout layout = options.layout;
  const platform::path::Style style = options.style;

  auto in_default = blocking.spawn([&blocking, default_folder, layout]() -> FoundList {
    if (!default_folder) return std::vector<FoundEditor>{};
    return find_editors_in_install_folders(*default_folder, blocking, layout);
  });
  // This task and the next borrow locals of this function, so nothing may return between here and
  // the last join.
  auto in_secondary = blocking.spawn([&blocking, &default_folder, &hub_data, &all_users, layout, style]() -> FoundList {
    const std::optional<fs::path> folder = secondary_install_folder(hub_data, *all_users);
    if (!folder) return std::vector<FoundEditor>{};
    // When both settings name the same folder, scanning it again would report each of its editors
    // twice.
    if (default_folder && platform::path::equal(folder->native(), default_folder->native(), style)) {
      return std::vector<FoundEditor>{};
    }
    return find_editors_in_install_folders(*folder, blocking, layout);
  });
  auto in_list = blocking.spawn([&hub_data]() -> FoundList { return listed_editors(hub_data / EDITORS_V2_FILE); });
  // All three are joined before any error is examined; returning early would destroy the paths
  // that a running task still refers to.
  FoundList a = joined(in_default);
  FoundList b = joined(in_secondary);
  FoundList c = joined(in_list);
  // Only the two scans can fail the discovery, the first one's error taking precedence. A failed
  // list task is passed over at the merge below.
  if (!a) return std::unexpected(std::move(a.error()));
  if (!b) return std::unexpected(std::move(b.error()));

  std::unordered_set<EditorKey, EditorKeyHash> scanned;
  HubEditors out;
  for (const auto* list : {&*a, &*b}) {
    for (const FoundEditor& editor : *list) {
      // The key is recorded but not tested here, so two scanned editors with equal keys at
      // different paths are both kept.
      scanned.insert(key_of(editor));
      out.push_back(HubEditor{editor.version, editor.path});
    }
  }
  if (c) {
    for (const FoundEditor& editor : *c) {
      // If a scan found 2022.3.6f1 for x86_64, a listed 2022.3.6f1 without architecture is dropped
      // and a listed arm64 one is kept. Listed editors are not added to the set, so they do not
      // displace one another.
      if (!scanned.contains(key_of(editor))) out.push_back(HubEditor{editor.version, editor.path});
    }
  }
  return out;
}

DiscoveryResult parse_hub_editor_list(std::string_view output) {
  if (!support::text::is_valid_utf8(output)) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "invalid utf8 from unity hub"));
  }
  constexpr std::string_view marker = "installed at";
  HubEditors out;
  // Each pass removes one line from the front of the output, and a last line without a line break
  // is still handled.
  while (!output.empty()) {
    std::string_view line = output;
    const std::size_t end = output.find('\n');
    if (end == std::string_view::npos) {
      output = {};
    } else {
      line = output.substr(0, end);
      output.remove_prefix(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    const std::size_t at = line.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view before = line.substr(0, at);
    // From "2022.3.6f1 , installed at /opt/My Editor" the version is "2022.3.6f1", the text up to
    // the first space. Lines without the marker or with an unreadable version are skipped, not
    // treated as errors.
    auto version = UnityVersion::parse(before.substr(0, before.find(' ')));
    if (!version) continue;
    // Trimming touches only the ends, so spaces inside the path survive.
    const std::string_view path = support::text::trim_white_space(line.substr(at + marker.size()));
    out.push_back(HubEditor{*version, fs::path(std::string(path))});
  }
  return out;
}

DiscoveryResult list_hub_editors_by_command(const fs::path& hub, std::chrono::nanoseconds limit) {
  auto run = unity::run_for_output(hub, environment::unity_hub_headless_args({"editors", "-i"}), limit);
  if (!run) return std::unexpected(std::move(run.error()));
  // A failed run is rejected before parsing, so partial output is not mistaken for the full list.
  if (!run->status.success()) {
    return std::unexpected(IoError(ErrorKind::Other, "Unity Hub failed to get installed unity versions"));
  }
  return parse_hub_editor_list(run->stdout_bytes);
}

std::expected<bool, IoError> sync_unity_installations_from_hub(HubAccessMethod method, const LocateUnityHub& locate,
                                                               const io::DefaultEnvironmentIo& io,
                                                               support::tasks::Pool& blocking,
                                                               const HubSyncOptions& options) {
  HubEditors editors;
  if (method == HubAccessMethod::CallHub) {
    auto hub = locate();
    if (!hub) return std::unexpected(std::move(hub.error()));
    // No Hub was located: false tells the caller that nothing was synchronised, and the records
    // stay untouched.
    if (!*hub) return false;
    auto listed = support::tasks::run_blocking(
        blocking, [&] { return list_hub_editors_by_command(**hub, options.run_limit); });
    if (!listed) return std::unexpected(std::move(listed.error()));
    editors = std::move(*listed);
  } else {
    // Called directly and not through run_blocking, since it hands its scans to the pool itself.
    auto found = find_hub_editors_in_files(blocking, options.files);
    if (!found) return std::unexpected(std::move(found.error()));
    editors = std::move(*found);
  }
  // An empty list of editors is passed on as well; it is a valid result, not a failure.
  auto synced = support::tasks::run_blocking(
      blocking, [&] { return environment::update_unity_records_from_hub(io, editors, options.records); });
  if (!synced) return std::unexpected(std::move(synced.error()));
  return true;
}

}  // namespace velmoth_vpm::unity_hub
