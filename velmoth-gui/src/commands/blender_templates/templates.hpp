#pragma once
// Blender templates: named copies of a version's portable settings, kept in
// `velmoth/blender-templates.json` below the environment root:
//
//   blender_templates_list {} -> [BlenderTemplate...] (newest first)
//   blender_templates_save {folder, name} -> BlenderTemplate
//   blender_templates_delete {id} -> null
//
// The file is one array of {"id", "name", "snapshot", "createdAt"} in save
// order, two-space layout, no line break at the end. A file that cannot be
// read lists as no templates; a save or delete first moves such a file aside
// to "blender-templates.json.broken-<milliseconds>" (never over another
// file) so that what it held is not lost. Saves and deletes hold the
// templates lock from their read to their write.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/error.hpp>
#include <support/json/value.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/settings_snapshot.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/state/shared_store.hpp>

namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender_templates {

/// The file below the environment root.
inline constexpr std::string_view templates_relative_path = "velmoth/blender-templates.json";
/// The largest templates file read.
inline constexpr std::uint64_t max_templates_file_size = std::uint64_t{16} << 20;

struct BlenderTemplate {
  std::string id;
  std::string name;
  orvandel::blender::BlenderVersionSettingsSnapshot snapshot;
  std::int64_t created_at = 0;
  /// {"id", "name", "snapshot", "createdAt"}.
  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const BlenderTemplate&, const BlenderTemplate&) = default;
};

/// The templates file's text read strictly: one array of complete templates
/// (every key required, a repeated key refused, other keys passed over,
/// `createdAt` a whole number in the signed 64-bit range).
[[nodiscard]] std::expected<std::vector<BlenderTemplate>, support::json::Error> read_templates_text(
    std::string_view text);

/// The list in the file's layout.
[[nodiscard]] std::string templates_text(const std::vector<BlenderTemplate>& templates);

/// What the file holds: nothing (absent), something unreadable, or templates.
struct TemplatesFile {
  enum class State { Absent, Unreadable, Read };
  State state = State::Absent;
  std::vector<BlenderTemplate> templates;
};

/// The file read afresh; never fails.
[[nodiscard]] TemplatesFile read_templates_file(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The templates in file order; none for an absent or unreadable file.
[[nodiscard]] std::vector<BlenderTemplate> load_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes the whole list (the `velmoth` folder made first) atomically.
[[nodiscard]] std::expected<void, CommandError> save_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                               const std::vector<BlenderTemplate>& templates);

/// The templates lock, held until the guard goes: the process-wide one, and
/// while the guard lives `load_templates` on the same thread also takes the
/// file's lock across processes and `save_templates` writes only over the
/// bytes it read (shared_store.hpp).
using TemplatesGuard = orvandel::state::StoreGuard<std::unique_lock<std::mutex>>;
[[nodiscard]] TemplatesGuard lock_templates();

/// Defines the three commands.
void define_blender_templates_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::blender_templates
