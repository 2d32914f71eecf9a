#include <orvandel/templates/base_projects.hpp>

#include <array>

#include <orvandel/templates/template_list.hpp>

namespace orvandel::templates {

namespace detail {
/// Archive `index` (0 to 7: worlds bands 0 to 3, then avatars bands 0 to 3),
/// defined by the source the build packs from velmoth-gui/data/base-projects.
std::span<const unsigned char> embedded_base_project(std::size_t index);
}  // namespace detail

namespace {

using velmoth_vpm::version::UnityChannel;
using velmoth_vpm::version::UnityVersion;

constexpr UnityVersion final_release(std::uint16_t major, std::uint8_t minor, std::uint8_t revision) {
  return UnityVersion{major, minor, revision, UnityChannel::Final, 1, 0};
}

/// The first version of bands 1 to 3.
constexpr std::array<UnityVersion, base_project_bands - 1> kBandStarts = {
    final_release(2022, 3, 6),
    final_release(2022, 3, 22),
    final_release(6000, 0, 67),
};

}  // namespace

std::size_t base_project_band(const UnityVersion& version) {
  std::size_t band = 0;
  for (const UnityVersion& start : kBandStarts) {
    if (UnityVersion::cmp(version, start) >= 0) ++band;
  }
  return band;
}

std::span<const std::byte> base_project_archive(std::string_view template_id, std::size_t band) {
  if (band >= base_project_bands) return {};
  std::size_t index = 0;
  if (template_id == worlds_template_id) {
    index = band;
  } else if (template_id == avatars_template_id) {
    index = base_project_bands + band;
  } else {
    return {};
  }
  return std::as_bytes(detail::embedded_base_project(index));
}

}  // namespace orvandel::templates
