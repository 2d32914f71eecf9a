#pragma once
// Finding the user's Blender copies outside the versions folder, and the
// Blender Launcher's folder:
//
//   blender_detect_system_installs  {}  -> [{"version", "path"}, ...], newest first
//   blender_launcher_detected       {}  -> true | false
//   blender_launcher_dir_get        {}  -> the launcher folder as text
//
// The detection walks the usual install folders (at most 15 seconds, 50000
// folders per root, 6 levels) and adds the locations installed programs
// report; it keeps the first folder found for each major and minor version.
// All three read the managed `GuiConfigState`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>

#include <orvandel/blender/install_sources.hpp>
#include <orvandel/blender/walk.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// One Blender copy found on the system.
struct DetectedBlenderInstall {
  /// "major.minor", or for the scan a folder name (possibly empty).
  std::string version;
  /// The folder that holds the program, as text.
  std::string path;

  /// The list as a JSON array of {"version", "path"}.
  [[nodiscard]] static support::json::Value serialize_list(const std::vector<DetectedBlenderInstall>& list);
};

/// The folders tried below each drive root on Windows, in order.
inline constexpr std::string_view DRIVE_CANDIDATE_SUBPATHS[] = {
    "Program Files\\Blender Foundation",
    "Program Files (x86)\\Blender Foundation",
    "Blender Foundation",
    "Blender",
    "Program Files\\Steam\\steamapps\\common\\Blender",
    "Program Files (x86)\\Steam\\steamapps\\common\\Blender",
    "SteamLibrary\\steamapps\\common\\Blender",
    "Steam\\steamapps\\common\\Blender",
};

/// The Windows candidate roots: each drive's subpaths in table order, then
/// (when `local_app_data` is set) its "Programs\Blender", "Blender
/// Launcher" and "BlenderLauncher", then the launcher folder; duplicates kept.
[[nodiscard]] std::vector<std::string> windows_candidate_roots(const std::vector<char>& drives,
                                                               const std::optional<std::string>& local_app_data,
                                                               const std::string& launcher);

/// The system's own install folders searched first.
inline const std::vector<std::filesystem::path> system_install_roots{"/opt", "/usr/local"};

/// The candidate roots here: `system_roots` (/opt, /usr/local),
/// ~/Applications, ~/.local/opt, ~/Downloads,
/// ~/.steam/steam/steamapps/common/Blender, the data home's
/// Steam/steamapps/common/Blender, then the launcher folder. The home roots
/// are left out when there is no home folder.
[[nodiscard]] std::vector<std::filesystem::path> linux_candidate_roots(
    const platform::known_folder::Sources& sources, const std::filesystem::path& launcher,
    const std::vector<std::filesystem::path>& system_roots = system_install_roots);

/// What bounds one walk of a root.
struct WalkBounds {
  std::uint32_t depth = 0;
  std::uint64_t budget = 0;
  support::tasks::Clock::duration time{};
};
inline constexpr WalkBounds detection_bounds{6, 50000, std::chrono::seconds(15)};
inline constexpr WalkBounds scan_bounds{12, 400000, std::chrono::seconds(60)};

/// A path as a key that is equal for equal components.
[[nodiscard]] std::string path_key(const std::filesystem::path& path);

/// Whether `path` lies in `folder` (or is it), by components.
[[nodiscard]] bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

/// The folder's own name when it is a plain name and valid UTF-8, else "".
[[nodiscard]] std::string own_name(const std::filesystem::path& path);

/// The blocking job of the detection: every root walked with a fresh
/// budget under one deadline from the job's start (`limits.deadline` is
/// set here), then the install locations; distinct paths in finding order.
[[nodiscard]] std::vector<std::filesystem::path> detect_in_candidate_roots(
    const std::vector<std::filesystem::path>& roots, const std::vector<std::string>& locations,
    orvandel::blender::WalkLimits limits, const WalkBounds& bounds = detection_bounds);

/// Sorts by the version read from `version`, highest first, stable.
void sort_installs(std::vector<DetectedBlenderInstall>& installs);

/// How the Blender commands reach the system; tests hand in their own.
struct DetectServices {
  support::tasks::Clock clock{};
  platform::known_folder::Sources folders = platform::known_folder::system_sources();
  orvandel::blender::InstallLocations install_locations{};
  /// The detection's first roots.
  std::vector<std::filesystem::path> system_roots = system_install_roots;
  /// The scan's roots when none are named.
  std::vector<std::filesystem::path> scan_default_roots{"/"};
  /// Told of each folder a walk visits.
  std::function<void(const std::filesystem::path&)> on_visit{};
  WalkBounds detection = detection_bounds;
  WalkBounds scan = scan_bounds;
};

/// Defines the three commands; the walk runs on `blocking`.
void define_detect_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                        std::shared_ptr<const DetectServices> services);

}  // namespace orvandel::commands::blender
