#pragma once
// The collection commands, defined at once: the list and lifecycle
// (lifecycle.hpp), the attribute setters and the banner picker
// (attributes.hpp), the project and Blender version members (members.hpp)
// and the plugin items (plugin_items.hpp), and the parent collections
// (parent_collections/commands.hpp, parent_collections/groups.hpp), the
// backups and their restore (backups.hpp, backup.hpp, restore.hpp; the
// restore also takes the managed "settings" and "project_list"). Each takes the managed
// `DefaultEnvironmentIo` ("io"), the picker the managed `shell::Dialogs`
// ("dialogs") alone; its arguments are decoded, and a missing or ill-typed one refused, before any
// lock is taken or file read.

#include <chrono>

#include <orvandel/commands/collections/restore.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/compressor/compressor.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::collections {

struct CollectionsArmsOptions {
  /// Where `createdAt` and `updatedAt` come from.
  WallClock clock = [] { return std::chrono::system_clock::now(); };
  /// How collection backups are compressed (tests fail writes through it).
  compressor::CompressOptions compress = {};
  /// How a restore moves and copies what it brings back (tests fail them).
  RestoreMoves restore_moves = {};
};

/// Defines the collection commands. Blocking work runs on `blocking`, which
/// must outlive every call.
void define_collections_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                             CollectionsArmsOptions options = {});

}  // namespace orvandel::commands::collections
