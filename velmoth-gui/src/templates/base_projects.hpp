#pragma once
// The eight built-in base projects: one small Unity project skeleton for each
// VIRoze kind (worlds, avatars) and band of Unity versions, packed at build
// time into gzip tar archives and embedded in the program.
//
//   band 0: below 2022.3.6f1                  (editor 2019.4.31f1 inside)
//   band 1: 2022.3.6f1 up to 2022.3.22f1      (editor 2022.3.6f1)
//   band 2: 2022.3.22f1 up to 6000.0.67f1     (editor 2022.3.22f1)
//   band 3: 6000.0.67f1 and above             (editor 6000.0.67f1)
//
// Versions compare in the Unity order (a "c" release ranks like "f").

#include <cstddef>
#include <span>
#include <string_view>

#include <velmoth_vpm/version/unity_version.hpp>

namespace orvandel::templates {

inline constexpr std::size_t base_project_bands = 4;

/// The band a project of `version` takes its base project from.
[[nodiscard]] std::size_t base_project_band(const velmoth_vpm::version::UnityVersion& version);

/// The archive of the built-in template `template_id` (the worlds or the
/// avatars id) for `band`; empty for any other id or band.
[[nodiscard]] std::span<const std::byte> base_project_archive(std::string_view template_id, std::size_t band);

}  // namespace orvandel::templates
