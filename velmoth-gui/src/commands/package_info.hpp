#pragma once
// The package records of the interface (`records/package_info.hpp`),
// under the command layer's names. The package state sends package lists as
// well, so they live in the base layer below the state and the commands.

#include <orvandel/records/package_info.hpp>

namespace orvandel::commands {

using records::gui_package_info;
using records::gui_package;
using records::gui_package_list;

}  // namespace orvandel::commands
