/*
 * Empties the shared change state and replies with a default JSON value, null.
 */
#include <orvandel/commands/project/clear_changes.hpp>

namespace orvandel::commands::project {

support::json::Value clear_pending_changes(state::ChangesState& changes) {
  changes.clear();
  return support::json::Value();
}

}  // namespace orvandel::commands::project
