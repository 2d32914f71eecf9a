#pragma once
// Writing a collection into one ZIP archive in the collection backups
// folder: "projects/{F}/..." for each project folder (its VPM package
// folders left out; a second project with the same folder name becomes
// "projects/{F} (2)/"), "blender/{V}/..." for each Blender version folder,
// "plugins/{i}/{N}" for each plugin file at its position in the list, and
// "plugins/index.json" telling where each plugin file came from.
//
// The archive is named "{sanitised name}-{local stamp}.zip" and never
// replaces one that exists: it is written under a hidden temporary name in
// the folder and moved into place only when complete; when this second's
// name is taken, the next second's is used. A failed backup leaves only
// what was there before. The collections lock is held throughout.

#include <expected>
#include <string>
#include <string_view>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/compressor/compressor.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::collections {

/// One record of "plugins/index.json".
struct PluginBackupEntry {
  std::string plugin_id;
  /// Where the file was when the backup was made.
  std::string path;
  std::string name;
  /// The file's entry name in the archive, "plugins/{i}/{N}".
  std::string entry;

  /// {"pluginId", "path", "name", "entry"}, in that order.
  [[nodiscard]] support::json::Value to_json() const;
};

/// The index's file text: indented by two spaces, no final line break.
[[nodiscard]] std::string plugin_index_text(const std::vector<PluginBackupEntry>& entries);

/// What a backup wrote, and the members it left out.
struct CollectionBackup {
  /// The archive's path as text.
  std::string path;
  /// One line per member left out: which, and why ("missing project
  /// /work/Avatars", "Blender version 4.2: ...").
  std::vector<std::string> skipped;

  /// {"path", "skipped"}.
  [[nodiscard]] support::json::Value to_json() const;
};

/// Backs up the collection `id`.
[[nodiscard]] std::expected<CollectionBackup, CommandError> create_collection_backup(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking, const WallClock& clock,
    std::string_view id, const compressor::CompressOptions& compress = {});

}  // namespace orvandel::commands::collections
