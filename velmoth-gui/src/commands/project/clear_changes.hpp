#pragma once
// project_clear_pending_changes {} -> null: drops the plan that the last
// planning command stored, so that no version can be applied until a new
// plan is made. Clearing an empty state is no error.

#include <support/json/value.hpp>

#include <orvandel/state/changes.hpp>

namespace orvandel::commands::project {

/// Drops the stored plan; the reply, null.
support::json::Value clear_pending_changes(state::ChangesState& changes);

}  // namespace orvandel::commands::project
