#pragma once
// The deep search for Blender copies:
//
//   blender_scan_all_drives  {roots?: [folder, ...]}  -> {"installs": [...], "truncated": bool}
//
// Without roots (absent, null or []) the whole file system is searched from
// "/" (passing over /proc, /sys, /dev and /run); at most 60 seconds in all,
// 400000 folders per root and 12 levels. Every folder holding a build is
// reported, two of one version both; "truncated" says a bound cut it short.

#include <filesystem>
#include <memory>
#include <vector>

#include <orvandel/blender/walk.hpp>
#include <orvandel/commands/blender/detect.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

struct ScanFound {
  std::vector<std::filesystem::path> folders;
  bool truncated = false;
};

/// The blocking job of the scan: each root with a fresh budget under one
/// deadline from the job's start (`limits.deadline` is set here); distinct
/// folders in finding order.
[[nodiscard]] ScanFound scan_roots_for_installs(const std::vector<std::filesystem::path>& roots,
                                                orvandel::blender::WalkLimits limits,
                                                const WalkBounds& bounds = scan_bounds);

/// The records of found folders outside `versions`: "major.minor" when the
/// name holds a version, else the name; each (version, path) once; sorted.
[[nodiscard]] std::vector<DetectedBlenderInstall> scan_records(const std::vector<std::filesystem::path>& folders,
                                                               const std::filesystem::path& versions);

void define_scan_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                      std::shared_ptr<const DetectServices> services);

}  // namespace orvandel::commands::blender
