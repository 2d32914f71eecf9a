#include <orvandel/commands/versions/changelog.hpp>

#include <array>

#include <support/text/white_space.hpp>

#include <orvandel/context/app_context.hpp>

namespace orvandel::commands::versions {

namespace data {
extern const std::string_view changelog_text;
}  // namespace data

namespace {

namespace json = support::json;

constexpr std::array<std::string_view, 6> section_names = {"Added",   "Changed", "Deprecated",
                                                           "Removed", "Fixed",   "Security"};

/// `text` without the hyphens and em dashes at its start, in any number and mix.
std::string_view drop_date_separators(std::string_view text) {
  constexpr std::string_view em_dash = "\xE2\x80\x94";
  for (;;) {
    if (text.starts_with('-')) {
      text.remove_prefix(1);
    } else if (text.starts_with(em_dash)) {
      text.remove_prefix(em_dash.size());
    } else {
      return text;
    }
  }
}

}  // namespace

std::string_view embedded_changelog() { return data::changelog_text; }

std::vector<ChangelogVersion> parse_changelog(std::string_view text, std::string_view current_version) {
  std::vector<ChangelogVersion> versions;
  std::optional<ChangelogVersion> open;
  auto read_line = [&](std::string_view line) {
    if (line.starts_with("## [")) {
      const std::string_view rest = line.substr(4);
      const auto close = rest.find(']');
      if (close == std::string_view::npos) return;
      if (open) versions.push_back(std::move(*open));
      open.emplace();
      open->version = std::string(support::text::trim_white_space(rest.substr(0, close)));
      const std::string_view date = support::text::trim_white_space(
          drop_date_separators(support::text::trim_start_white_space(rest.substr(close + 1))));
      if (!date.empty()) open->date = std::string(date);
    } else if (line.starts_with("### ")) {
      if (!open) return;
      const std::string_view name = line.substr(4);
      for (const std::string_view known : section_names) {
        if (name == known) {
          open->sections.push_back(ChangelogSection{.title = std::string(known), .items = {}});
          return;
        }
      }
    } else if (line.starts_with("- ")) {
      if (!open || open->sections.empty()) return;
      open->sections.back().items.emplace_back(line.substr(2));
    }
  };
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A carriage return before the line end is white space, so trimming drops it.
    read_line(support::text::trim_white_space(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (open) versions.push_back(std::move(*open));
  for (auto& v : versions) {
    if (v.version == current_version) {
      v.is_current = true;
      break;
    }
  }
  return versions;
}

json::Value changelog_json(const std::vector<ChangelogVersion>& versions) {
  json::Array out;
  for (const auto& v : versions) {
    json::Array sections;
    for (const auto& s : v.sections) {
      json::Array items;
      for (const auto& item : s.items) items.push_back(json::Value(item));
      json::Object section;
      section.insert("title", json::Value(s.title));
      section.insert("items", json::Value(std::move(items)));
      sections.push_back(json::Value(std::move(section)));
    }
    json::Object entry;
    entry.insert("version", json::Value(v.version));
    entry.insert("date", v.date ? json::Value(*v.date) : json::Value());
    entry.insert("isCurrent", json::Value(v.is_current));
    entry.insert("sections", json::Value(std::move(sections)));
    out.push_back(json::Value(std::move(entry)));
  }
  return json::Value(std::move(out));
}

void define_versions_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_changelog", [](Invocation&) -> CommandResult {
    return changelog_json(parse_changelog(embedded_changelog(), context::version_text));
  });
}

}  // namespace orvandel::commands::versions
