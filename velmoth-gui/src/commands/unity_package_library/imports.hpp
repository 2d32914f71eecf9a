#pragma once
// What the library brought into which project, so that an import can be
// undone: "velmoth/unity-package-imports.json" under the environment root,
// one record per project and package, pretty-printed with two spaces and no
// line break at the end ("[]" when empty):
//
//   [
//     {
//       "projectPath": "/home/u/Game",
//       "packageId": "<item id>",
//       "paths": [
//         "Assets/Pack/A.png"
//       ],
//       "folders": [
//         "Assets/Pack"
//       ]
//     }
//   ]
//
// Read back, an element is such an object (keys in any order, unknown ones
// passed over, a repeated one refused) or the array [projectPath,
// packageId, paths]; one element that does not read makes the whole file
// read as no records. Project paths and package ids are compared as exact
// texts. A file that exists but does not read is copied aside as
// "velmoth/unity-package-imports.json.broken-<milliseconds>" (never over an
// existing file, with a warning toast) before a save replaces it, so the
// imports it names can still be found.
//
// The records lock orders every change of the file: one inside the process,
// and from the load on the file's lock across processes
// ("unity-package-imports.json.lock", shared_store.hpp); a file changed since
// the load by a writer that takes no lock is kept, the save answering a
// conflict. It is never held
// together with the library lock, and it is released before the interface
// configuration's write lock is awaited.

#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace orvandel::state {
class GuiConfigState;
}

namespace orvandel::commands::unity_package_library {

/// The records file, relative to the environment root.
inline constexpr std::string_view imports_relative_path = "velmoth/unity-package-imports.json";

/// One library package placed into one project.
struct UnityPackageImportRecord {
  /// The project folder exactly as the interface gave it.
  std::string project_path;
  /// The library item's id.
  std::string package_id;
  /// The asset paths the import placed, relative to the project folder, in
  /// the order the import gave them.
  std::vector<std::string> paths;
  /// The folder assets whose folders the imports of the pair made, removed
  /// again when left empty; stored as "folders" only when there are any.
  std::vector<std::string> folders;

  friend bool operator==(const UnityPackageImportRecord&, const UnityPackageImportRecord&) = default;
};

/// What the records file held.
struct UnityPackageImports {
  std::vector<UnityPackageImportRecord> records;
  /// The file exists but did not read; a save copies it aside first.
  bool damaged = false;
};

/// The file text of `records`.
[[nodiscard]] std::string serialize_unity_package_imports(std::span<const UnityPackageImportRecord> records);
/// The records of a file text; none, and damaged, when it does not read whole.
[[nodiscard]] UnityPackageImports parse_unity_package_imports(std::string_view text);

/// Reads the records file; never fails. A missing file has no records.
[[nodiscard]] UnityPackageImports load_unity_package_imports(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes `imports.records` as the whole file (the `velmoth` folder created,
/// a damaged file kept aside first) through a temporary sibling; on failure
/// the previous file stays as it was.
[[nodiscard]] std::expected<void, support::error::IoError> write_unity_package_imports(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const UnityPackageImports& imports);
/// `write_unity_package_imports` with its failure as the command error (logged).
[[nodiscard]] std::expected<void, CommandError> save_unity_package_imports(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const UnityPackageImports& imports);

using ImportsGuard = orvandel::state::StoreGuard<std::unique_lock<std::mutex>>;

/// Holds the records lock while it lives.
[[nodiscard]] ImportsGuard lock_unity_package_imports();

/// Records that `paths` of the package `package_id` went into `project_path`:
/// under the records lock, the first record of the pair gets these paths and
/// adds the `folders` it does not list yet (else a record is appended) and
/// the file is saved; then, with the records
/// lock released, the project's `projectExtras` entry (made when missing)
/// lists the id once and the configuration is saved, also when unchanged.
/// A failed records save leaves the configuration untouched; a failed
/// configuration save leaves the records as saved. The failure is not
/// logged here.
[[nodiscard]] std::expected<void, support::error::IoError> try_record_unity_package_import(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config, std::string_view project_path,
    std::string_view package_id, std::vector<std::string> paths, std::vector<std::string> folders = {});
/// `try_record_unity_package_import` with its failure as the command error (logged).
[[nodiscard]] std::expected<void, CommandError> record_unity_package_import(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config, std::string_view project_path,
    std::string_view package_id, std::vector<std::string> paths);

}  // namespace orvandel::commands::unity_package_library
