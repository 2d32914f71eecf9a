#pragma once
// The template list last sent to the interface, with its number. The
// project creation information publishes a freshly built list here; the
// commands that act on a template the user picked look it up here, never in
// a new listing, and project creation first checks that the interface still
// holds the published number.
//
// No lock: the current list is one shared immutable value, swapped whole by
// one atomic store, so a reader always gets a list and its own number
// together and keeps them for as long as it holds the pointer, whatever is
// published meanwhile. Numbers come from the state's counter (one state per
// process), one atomic fetch-and-add per publication: 0 first in the
// program, wrapping from 4294967295 to 0.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include <orvandel/records/command_error.hpp>
#include <orvandel/templates/template_list.hpp>

namespace orvandel::templates {

/// "Templates info version mismatch (bug)"
inline constexpr std::string_view templates_version_mismatch = "Templates info version mismatch (bug)";

/// One published list and its number; never changes once published.
struct TemplatesInfo {
  std::vector<ProjectTemplate> templates;
  std::uint32_t version = 0;
};

class TemplatesState {
 public:
  using Snapshot = std::shared_ptr<const TemplatesInfo>;

  /// Numbers start at `first_version` (the program's 0; tests choose).
  explicit TemplatesState(std::uint32_t first_version = 0) : counter_(first_version) {}
  TemplatesState(const TemplatesState&) = delete;
  TemplatesState& operator=(const TemplatesState&) = delete;

  /// Publishes `templates` under the next number, replacing the previous
  /// list (which lives on while a reader holds it); answers what was published.
  Snapshot publish(std::vector<ProjectTemplate> templates);
  /// The list published last; null before the first publication.
  [[nodiscard]] Snapshot current() const { return slot_.load(); }
  /// The first template of the current list whose id is exactly `id`; it
  /// keeps its list alive. Null when nothing is published or none matches.
  [[nodiscard]] std::shared_ptr<const ProjectTemplate> find_by_id(std::string_view id) const;
  /// The current list when its number is `version`; otherwise (also when
  /// nothing is published) the logged `Unrecoverable` `templates_version_mismatch`.
  [[nodiscard]] std::expected<Snapshot, records::CommandError> check_version(std::uint32_t version) const;

 private:
  std::atomic<std::uint32_t> counter_;
  std::atomic<Snapshot> slot_;
};

}  // namespace orvandel::templates
