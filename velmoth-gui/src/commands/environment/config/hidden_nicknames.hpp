#pragma once
// Hidden packages and package nicknames: two getters that answer the whole
// collection and two setters that change one package.
//
//   environment_get_hidden_packages     packageHidden as an array
//   environment_set_package_hidden      packageId, hidden     package_hidden
//   environment_get_package_nicknames   packageNicknames as an object
//   environment_set_package_nickname    packageId, nickname   package_nickname
//
// Identifiers are used as received (blanks kept, the empty text accepted).
// The nickname is trimmed (Unicode White_Space at both ends) and stored; one
// empty after trimming removes the package's nickname, and the record then
// shows "".

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_hidden_nickname_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
