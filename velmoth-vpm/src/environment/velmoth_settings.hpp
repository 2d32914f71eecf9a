#pragma once
// The program's own settings file "velmoth/settings.json": two flags that turn
// off the built-in repositories.

#include <string>

#include <support/json/json.hpp>

namespace velmoth_vpm::environment {

struct VelmothSettings {
  bool ignore_official_repository = false;  // ignoreOfficialRepository
  bool ignore_curated_repository = false;   // ignoreCuratedRepository

  /// Reads the record: an object whose two members are optional (other
  /// members are passed over, a repeated one is refused), or the array of the
  /// two flags in that order.
  [[nodiscard]] static support::json::Result<VelmothSettings> read(support::json::Reader& reader);

  /// The file's text: both members always, in the order above, each on its
  /// own line indented by two spaces, no line break after the brace.
  static std::string serialize(bool ignore_official, bool ignore_curated);

  friend bool operator==(const VelmothSettings&, const VelmothSettings&) = default;
};

}  // namespace velmoth_vpm::environment
