#pragma once
// The commands through which the interface collects what links and template
// files brought in:
//
//   deep_link_has_add_repository                whether a request waits
//   deep_link_take_add_repository               the newest request {"url", "headers"}, or null
//   deep_link_imported_clear_non_toasted_count  the count of imports not yet shown, reset to 0
//   deep_link_install_zur                       registers the zur handler, then answers null

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands {

void define_deep_link_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands
