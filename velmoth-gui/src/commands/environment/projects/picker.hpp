#pragma once
// The folder picker of the project-list commands: owned by the calling
// window, with no title, start folder or filters, waited for until it
// closes. The commands call it before they take any lock.

#include <expected>
#include <vector>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::environment::projects {

/// The picked entries (several when `several`, else at most one); empty when
/// the picker was closed without a choice. Needs the managed `Dialogs`
/// ("dialogs"); dialogs without a folder picker answer as cancelled.
[[nodiscard]] std::expected<std::vector<shell::PickedEntry>, ArgumentError> pick_project_folders(const Invocation& in,
                                                                                                 bool several);

}  // namespace orvandel::commands::environment::projects
