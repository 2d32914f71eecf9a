#pragma once
// The library commands of this folder, defined at once: the listing and item
// commands (items.hpp), the four add commands (add.hpp), the version
// commands (versions.hpp), the contents listing (contents.hpp), the six
// order commands (orders.hpp), importing and marking as added (import.hpp),
// the project check (check.hpp) and the removal from a project
// (remove.hpp). Each library command takes the managed
// `DefaultEnvironmentIo` ("io"); the dialog commands also the managed
// `shell::Dialogs` ("dialogs"); the project commands also the managed
// `GuiConfigState` ("config"); the order commands that alone.

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/unity_package_library/add.hpp>
#include <orvandel/os/os.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

struct LibraryArmsOptions {
  /// What adding does to files.
  FileSteps files = FileSteps::system();
  /// What revealing asks of the desktop.
  os::RevealServices reveal = os::system_reveal_services();
};

/// Defines the twenty-three commands. File work runs on `blocking`, which must
/// outlive every call.
void define_unity_package_library_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                       LibraryArmsOptions options = {});

}  // namespace orvandel::commands::unity_package_library
