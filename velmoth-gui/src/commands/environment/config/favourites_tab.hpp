#pragma once
// The templates the user marked as favourites and the project page's last tab.
//
//   environment_set_template_favorite   templateId, favorite   no record
//   environment_get_project_tab         lastProjectTab, or null
//   environment_set_project_tab         tab (a string; null refused)   no record
//
// Ids are free texts compared byte for byte. Marking appends the id unless it
// is listed already; unmarking removes every copy (a hand-edited list may
// hold one twice). The tab is stored exactly as received, "" included; it
// can be replaced but not cleared. Both setters save even when nothing changed.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_favourites_tab_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
