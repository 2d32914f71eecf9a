#pragma once
// What the interface remembers about single projects and Blender versions
// beyond the project database and the installation folders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace orvandel::config {

/// Per-project extras; every field defaults when absent.
struct ProjectExtras {
  std::optional<std::string> subtitle{};
  std::optional<std::string> banner_path{};
  std::optional<std::string> logo_path{};
  std::optional<std::string> icon_path{};
  /// Milliseconds since the Unix epoch; negative values are kept.
  std::optional<std::int64_t> last_launched{};
  std::uint64_t usage_seconds = 0;
  std::vector<std::string> imported_unity_packages{};

  [[nodiscard]] static support::json::Result<ProjectExtras> deserialize(support::json::Reader& r);
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const ProjectExtras&, const ProjectExtras&) = default;
};

/// Per-Blender-version extras; every field defaults when absent.
struct BlenderVersionMeta {
  std::optional<std::string> name{};
  std::optional<std::string> subtitle{};
  std::optional<std::string> category{};
  std::optional<std::string> channel{};
  std::optional<std::string> branch{};
  std::optional<std::string> launch_args{};
  std::vector<std::string> startup_scripts{};
  bool favorite = false;
  std::optional<std::string> banner_path{};
  std::optional<std::string> logo_path{};
  std::optional<std::string> icon_path{};
  /// Milliseconds since the Unix epoch; negative values are kept.
  std::optional<std::int64_t> last_launched{};
  std::uint64_t usage_seconds = 0;

  [[nodiscard]] static support::json::Result<BlenderVersionMeta> deserialize(support::json::Reader& r);
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const BlenderVersionMeta&, const BlenderVersionMeta&) = default;
};

}  // namespace orvandel::config
