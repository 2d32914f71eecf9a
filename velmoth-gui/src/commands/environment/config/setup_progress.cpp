/*
 * Reads and updates the setup progress as a bit mask: the getter turns set bits into page names,
 * one setter adds a page's bit and the other zeroes the mask.
 */
#include <orvandel/commands/environment/config/setup_progress.hpp>

#include <string_view>
#include <vector>

#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/config/setup_pages.hpp>

namespace orvandel::commands::environment::config {

namespace {

using orvandel::config::setup_page_info;
using orvandel::config::setup_page_names;
using orvandel::config::setup_pages;

CommandResult get_finished_setup_pages(Invocation& in) {
  return run_getter(in, [](const GuiConfig& c) {
    // Holds views, not copies, so the names in the page table must outlive the reply built from
    // them.
    std::vector<std::string_view> names;
    for (const auto page : orvandel::config::finished_setup_pages(c.setup_process_progress)) {
      names.push_back(setup_page_info(page).name);
    }
    return names;
  });
}

CommandResult finished_setup_page(Invocation& in) {
  // The decoded index is a position in setup_page_names but is used on setup_pages, so both tables
  // must keep the same order. OR makes a repeat harmless: 5 | 4 stays 5.
  return run_unrecorded_setter(in, variant_argument("page", setup_page_names),
                               [](GuiConfig& c, std::size_t index) { c.setup_process_progress |= setup_pages[index].bit; });
}

CommandResult clear_setup_process(Invocation& in) {
  return run_unrecorded_setter(in, no_arguments(), [](GuiConfig& c, std::monostate) { c.setup_process_progress = 0; });
}

}  // namespace

void define_setup_progress_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_get_finished_setup_pages", get_finished_setup_pages);
  (void)dispatcher.define("environment_finished_setup_page", finished_setup_page);
  (void)dispatcher.define("environment_clear_setup_process", clear_setup_process);
}

}  // namespace orvandel::commands::environment::config
