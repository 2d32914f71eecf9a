/*
 * Swaps in freshly numbered template lists and answers lookups, each reader loading the slot once
 * so that a later publication cannot mix two lists.
 */
#include <orvandel/templates/templates_state.hpp>

#include <string>
#include <utility>

namespace orvandel::templates {

TemplatesState::Snapshot TemplatesState::publish(std::vector<ProjectTemplate> templates) {
  // Yields the number before the increment, so a counter at 4 publishes version 4 and leaves 5.
  const std::uint32_t version = counter_.fetch_add(1);  // unsigned: wraps to 0
  Snapshot info = std::make_shared<const TemplatesInfo>(TemplatesInfo{std::move(templates), version});
  slot_.store(info);
  return info;
}

std::shared_ptr<const ProjectTemplate> TemplatesState::find_by_id(std::string_view id) const {
  Snapshot info = slot_.load();
  if (!info) return nullptr;
  for (const ProjectTemplate& t : info->templates) {
    // Shares ownership with the whole list while pointing at one element, so no template is
    // copied.
    if (t.id == id) return std::shared_ptr<const ProjectTemplate>(info, &t);
  }
  return nullptr;
}

std::expected<TemplatesState::Snapshot, records::CommandError> TemplatesState::check_version(
    std::uint32_t version) const {
  Snapshot info = slot_.load();
  if (!info || info->version != version) {
    return std::unexpected(records::CommandError::unrecoverable_message(std::string(templates_version_mismatch)));
  }
  return info;
}

}  // namespace orvandel::templates
