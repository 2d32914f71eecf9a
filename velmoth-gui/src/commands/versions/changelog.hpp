#pragma once
// The program's own changelog, built into it: `util_changelog` answers its
// releases with their sections and items, the running version's marked,
// on the calling thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/json.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::versions {

/// The built-in changelog text (CHANGELOG.md of the source tree).
[[nodiscard]] std::string_view embedded_changelog();

struct ChangelogSection {
  std::string title;
  std::vector<std::string> items;
  bool operator==(const ChangelogSection&) const = default;
};

struct ChangelogVersion {
  std::string version;
  std::optional<std::string> date;
  bool is_current = false;
  std::vector<ChangelogSection> sections;
  bool operator==(const ChangelogVersion&) const = default;
};

/// The releases of a changelog in document order; the first whose version
/// is `current_version` exactly is marked current.
[[nodiscard]] std::vector<ChangelogVersion> parse_changelog(std::string_view text, std::string_view current_version);

/// The releases as `util_changelog` answers them.
[[nodiscard]] support::json::Value changelog_json(const std::vector<ChangelogVersion>& versions);

void define_versions_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::versions
