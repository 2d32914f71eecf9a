#pragma once
// Package databases the user added by hand, and the theme chosen for each
// installed Blender version.
//
// The request headers of a database are credentials: their values are never
// shown by the debug form, and the file that holds them is kept readable by
// its owner only (state/gui_config_state.hpp).

#include <optional>
#include <string>
#include <vector>

#include <orvandel/config/ordered.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/text/debug.hpp>

namespace orvandel::config {

struct CustomDatabase {
  std::string id{};
  std::string name{};
  std::string url{};
  std::string kind{};
  bool enabled = true;
  /// Header name to value, in first-insertion order; names compare exactly.
  OrderedMap<std::string> headers{};

  [[nodiscard]] static support::json::Result<CustomDatabase> deserialize(support::json::Reader& r);
  /// The list under `customDatabases`: file order, repeats kept.
  [[nodiscard]] static support::json::Result<std::vector<CustomDatabase>> deserialize_list(
      support::json::Reader& r);
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const CustomDatabase&, const CustomDatabase&) = default;
};

/// `CustomDatabase { id: "..", ..., headers: {"Authorization": <redacted>} }`:
/// header names are shown, their values never.
void debug_fmt(support::text::DebugWriter& w, const CustomDatabase& db);

struct BlenderVersionTheme {
  /// The version's folder name.
  std::string version{};
  /// Written and read under the key "theme_id".
  std::optional<std::string> theme_id{};

  [[nodiscard]] static support::json::Result<BlenderVersionTheme> deserialize(support::json::Reader& r);
  [[nodiscard]] static support::json::Result<std::vector<BlenderVersionTheme>> deserialize_list(
      support::json::Reader& r);
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const BlenderVersionTheme&, const BlenderVersionTheme&) = default;
};

}  // namespace orvandel::config
