#pragma once
// Semantic versions of the program's releases (Semantic Versioning 2.0.0).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  /// The dot-separated pre-release identifiers; empty for a release.
  std::vector<std::string> pre;
  /// The build metadata after "+"; empty when there is none.
  std::string build;

  /// Leading "v" characters dropped, then a complete semantic version; none otherwise.
  [[nodiscard]] static std::optional<SemVer> parse(std::string_view text);
  /// "1.2.3", "-" and the pre-release, "+" and the build metadata.
  [[nodiscard]] std::string to_string() const;
};

/// Precedence, then build metadata: none ranks below some, two texts by byte
/// order. Negative, zero or positive.
[[nodiscard]] int compare_versions(const SemVer& a, const SemVer& b);

}  // namespace orvandel::updater
