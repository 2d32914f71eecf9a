/*
 * Answers three commands about Blender copies kept outside the versions folder, from the
 * configuration, the environment's folders and a bounded walk of the disk. The detection gathers
 * candidate roots, hands them with the reported install locations to one job on the blocking pool
 * and waits for it, then filters, sorts and serializes the folders that come back. Root order
 * carries meaning all the way through, because the first folder found for a major and minor
 * version is the one listed. The two launcher commands start no walk. The commands share ownership
 * of the services but hold the pool by reference, so the pool must outlive them.
 */
#include <orvandel/commands/blender/detect.hpp>

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
namespace path = platform::path;
namespace known = platform::known_folder;

// Links are followed. The error-code overload makes a missing or unreadable path count as no
// folder instead of throwing out of a command.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

/// The launcher folder of the current configuration, or the refusal.
std::expected<fs::path, CommandError> launcher_folder(const state::GuiConfigState& config,
                                                      const DetectServices& services) {
  auto folder = orvandel::blender::launcher_default_dir(config.get()->config, services.folders);
  if (!folder) return std::unexpected(CommandError::unrecoverable_message(folder.error().message));
  return std::move(*folder);
}

// A missing configuration, versions folder or launcher folder ends the command with an error,
// while a walk that yields no result only gives an empty list. Copies inside the versions folder
// are dropped, since the detection is for copies outside it.
CommandResult detect_system_installs(Invocation& in, support::tasks::Pool& blocking, const DetectServices& services) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  auto launcher = launcher_folder(**config, services);
  if (!launcher) return std::unexpected(std::move(launcher.error()));
  const std::vector<fs::path> roots = linux_candidate_roots(services.folders, *launcher, services.system_roots);
  const std::vector<std::string> locations =
      services.install_locations ? services.install_locations() : std::vector<std::string>();
  orvandel::blender::WalkLimits limits{.clock = services.clock, .on_visit = services.on_visit};
  // The job reads these locals by reference, which holds only because join waits for it before the
  // function goes on.
  auto found =
      blocking.spawn([&] { return detect_in_candidate_roots(roots, locations, limits, services.detection); }).join();
  std::vector<DetectedBlenderInstall> installs;
  std::unordered_set<std::string> keys;
  for (const fs::path& folder : found ? *found : std::vector<fs::path>()) {
    if (is_inside(folder, *versions)) continue;
    const auto triple = orvandel::blender::parse_version_in_text(own_name(folder));
    if (triple == orvandel::blender::VersionTriple{}) continue;
    // The key leaves the patch number out: 4.2.1 and 4.2.3 both become "4.2", and whichever folder
    // was found first stays in the list.
    std::string key = fmt::format("{}.{}", triple.major, triple.minor);
    if (!keys.insert(key).second) continue;
    installs.push_back({std::move(key), path_text_lossy(folder)});
  }
  sort_installs(installs);
  return DetectedBlenderInstall::serialize_list(installs);
}

// A configured folder that is not blank decides the answer alone, and the default places are then
// not tried. An override of nothing but white space counts as unset.
CommandResult launcher_detected(Invocation& in, const DetectServices& services) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  const auto snapshot = (*config)->get();
  if (const auto& stored = snapshot->config.blender_launcher_dir_override) {
    const std::string_view trimmed = support::text::trim_white_space(*stored);
    if (!trimmed.empty()) return json::Value(is_folder(fs::path(trimmed)));
  }
  auto local = known::find(known::KnownFolder::LocalAppData, services.folders);
  if (!local) return json::Value(false);
  return json::Value(is_folder(*local / "Blender Launcher") || is_folder(*local / "BlenderLauncher"));
}

CommandResult launcher_dir_get(Invocation& in, const DetectServices& services) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto launcher = launcher_folder(**config, services);
  if (!launcher) return std::unexpected(std::move(launcher.error()));
  return json::Value(path_text_lossy(*launcher));
}

}  // namespace

json::Value DetectedBlenderInstall::serialize_list(const std::vector<DetectedBlenderInstall>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const DetectedBlenderInstall& install : list) {
    json::Object record;
    record.insert("version", json::Value(install.version));
    record.insert("path", json::Value(install.path));
    out.emplace_back(std::move(record));
  }
  return json::Value(std::move(out));
}

// Works on text alone with Windows path rules, so it touches no disk and gives the same roots on
// every host.
std::vector<std::string> windows_candidate_roots(const std::vector<char>& drives,
                                                 const std::optional<std::string>& local_app_data,
                                                 const std::string& launcher) {
  std::vector<std::string> roots;
  for (const char drive : drives) {
    // The backslash is needed: "C:\" is the root of the drive, while "C:" alone means the current
    // folder on it.
    const std::string root = fmt::format("{}:\\", drive);
    for (const std::string_view sub : DRIVE_CANDIDATE_SUBPATHS) {
      roots.push_back(path::join(root, sub, path::Style::Windows));
    }
  }
  if (local_app_data) {
    roots.push_back(
        path::join(path::join(*local_app_data, "Programs", path::Style::Windows), "Blender", path::Style::Windows));
    roots.push_back(path::join(*local_app_data, "Blender Launcher", path::Style::Windows));
    roots.push_back(path::join(*local_app_data, "BlenderLauncher", path::Style::Windows));
  }
  roots.push_back(launcher);
  return roots;
}

// The order is a priority: a 4.2 under a system root hides a 4.2 under ~/Downloads. Nothing is
// checked for existence here.
std::vector<fs::path> linux_candidate_roots(const known::Sources& sources, const fs::path& launcher,
                                            const std::vector<fs::path>& system_roots) {
  std::vector<fs::path> roots = system_roots;
  auto home = known::home_folder(sources);
  if (home) {
    for (const char* sub : {"Applications", ".local/opt", "Downloads", ".steam/steam/steamapps/common/Blender"}) {
      roots.push_back(*home / sub);
    }
  }
  // Only an absolute XDG_DATA_HOME counts. An unset, empty or relative value falls back to
  // ~/.local/share, and without a home folder this root is left out.
  std::optional<std::string> data_home = sources.env ? sources.env("XDG_DATA_HOME") : std::nullopt;
  if (data_home && data_home->starts_with('/')) {
    roots.push_back(fs::path(*data_home) / "Steam/steamapps/common/Blender");
  } else if (home) {
    roots.push_back(*home / ".local/share/Steam/steamapps/common/Blender");
  }
  roots.push_back(launcher);
  return roots;
}

// Each component ends in a NUL, which cannot occur inside a path name, so "a/b" and "ab" get
// different keys: "a\0b\0" and "ab\0".
std::string path_key(const fs::path& p) {
  const std::string text = p.string();
  std::string key;
  for (const path::Component& c : path::components(text, path::native_style)) {
    key += c.kind == path::ComponentKind::RootDir ? std::string_view("/") : c.text;
    key += '\0';
  }
  return key;
}

// Compares whole components, so "/opt/blender2" is not inside "/opt/blender" although its text
// begins the same way. The size test comes first because std::equal would otherwise read past the
// end of a shorter inner path. Links are not resolved.
bool is_inside(const fs::path& p, const fs::path& folder) {
  const std::string inner_text = p.string();
  const std::string outer_text = folder.string();
  const auto inner = path::components(inner_text, path::native_style);
  const auto outer = path::components(outer_text, path::native_style);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::string own_name(const fs::path& p) {
  const std::string text = p.string();
  const auto name = path::file_name(text, path::native_style);
  if (!name || *name == "." || !support::text::is_valid_utf8(*name)) return {};
  return std::string(*name);
}

std::vector<fs::path> detect_in_candidate_roots(const std::vector<fs::path>& roots,
                                                const std::vector<std::string>& locations,
                                                orvandel::blender::WalkLimits limits, const WalkBounds& bounds) {
  // Set when the job starts, so time spent waiting for a pool thread does not use up the walk's
  // time. The limits are a copy, and the caller's stay as they were.
  limits.deadline = limits.clock.now() + bounds.time;
  std::vector<fs::path> result;
  std::unordered_set<std::string> seen;
  const auto add = [&](const fs::path& folder) {
    if (seen.insert(path_key(folder)).second) result.push_back(folder);
  };
  for (const fs::path& root : roots) {
    // A fresh budget for each root keeps one huge folder from using up the share of those after
    // it; the deadline is common to them all.
    std::uint64_t budget = bounds.budget;
    std::vector<fs::path> found;
    (void)orvandel::blender::scan_for_blender_folders(root, bounds.depth, budget, limits, found);
    for (const fs::path& folder : found) add(folder);
  }
  // Reported locations come last, so for the same version a folder found by the walk is preferred.
  // They are not checked against the disk here.
  for (const std::string& location : locations) add(fs::path(location));
  return result;
}

// Compares parsed numbers, not text, so "4.10" comes before "4.9". Entries with equal versions
// keep their finding order.
void sort_installs(std::vector<DetectedBlenderInstall>& installs) {
  std::ranges::stable_sort(installs, [](const DetectedBlenderInstall& a, const DetectedBlenderInstall& b) {
    return orvandel::blender::parse_version_in_text(a.version) > orvandel::blender::parse_version_in_text(b.version);
  });
}

void define_detect_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                        std::shared_ptr<const DetectServices> services) {
  (void)dispatcher.define("blender_detect_system_installs", [&blocking, services](Invocation& in) -> CommandResult {
    return detect_system_installs(in, blocking, *services);
  });
  (void)dispatcher.define("blender_launcher_detected",
                          [services](Invocation& in) -> CommandResult { return launcher_detected(in, *services); });
  (void)dispatcher.define("blender_launcher_dir_get",
                          [services](Invocation& in) -> CommandResult { return launcher_dir_get(in, *services); });
}

}  // namespace orvandel::commands::blender
