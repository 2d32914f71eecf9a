#pragma once
// The first-run setup progress: which of the seven setup pages the user has
// finished, kept as bits of `setupProcessProgress` (`config::setup_pages`).
//
//   environment_get_finished_setup_pages   the finished pages' names, in table order
//   environment_finished_setup_page        page: a page name; sets its bit, keeps every other
//   environment_clear_setup_process        sets the value to 0 (unknown bits go too)
//
// The two setters save as every preference setter does but write no change
// record.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_setup_progress_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
