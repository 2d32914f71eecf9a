#pragma once
// The hand-made orders the page keeps in the interface configuration: the
// categories and the entries of the Unity package resources view, and per
// project path (compared byte for byte) the order of the library packages.
// The entries are the page's texts, kept exactly as given.

#include <orvandel/commands/dispatcher.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

/// Defines the six order commands on the managed `GuiConfigState`
/// ("config"). Saves run on `blocking`, which must outlive every call.
void define_unity_package_order_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::unity_package_library
