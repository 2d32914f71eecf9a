/*
 * Carries out one repair on a project folder, chosen by the id of a finding. fix_project is the
 * single entry: it checks the folder and Unity's lock file first, hands over to one of three
 * repairs, and logs a success. The two repairs that edit a file work out the new content in
 * memory, make a backup and then replace the file, in that order; the third moves a folder. The
 * time passed in names the backup or the target folder.
 */
#include <orvandel/commands/project_health/fix.hpp>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>

#include <orvandel/commands/project_health/check.hpp>
#include <orvandel/commands/project_health/runner.hpp>
#include <orvandel/os/os.hpp>

namespace orvandel::commands::project_health {

namespace fs = std::filesystem;
namespace json = support::json;
namespace vio = velmoth_vpm::io;
using Outcome = std::expected<std::string, std::string>;
using TimePoint = std::chrono::system_clock::time_point;

namespace {

// Gives an I/O error as its text in the form that converts to Outcome, so each step of a repair
// can return it directly.
std::unexpected<std::string> failed(const support::error::IoError& error) { return std::unexpected(error.to_string()); }

Outcome remove_world_defines(const fs::path& project, TimePoint now) {
  const fs::path settings = project / player_settings_file;
  auto text = read_text(settings);
  if (!text) return failed(text.error());
  auto cleaned = velmoth_vpm::unity_project::remove_world_scripting_defines(*text);
  // Tested before the backup, so a second run on a repaired project leaves no needless copy
  // behind.
  if (!cleaned) return std::unexpected(std::string("The defines are already gone."));
  // Must come before the write, since it copies the file as it stands on disk. If the copy fails,
  // the settings stay untouched.
  auto copy = backup_copy(settings, now);
  if (!copy) return failed(copy.error());
  if (auto written = vio::write_atomically(settings, *cleaned); !written) return failed(written.error());
  return fmt::format("Removed the world defines. A copy of the old settings is at {}", copy->string());
}

Outcome remove_vscode_package(const fs::path& project, TimePoint now) {
  const fs::path manifest = project / unity_manifest_file;
  auto text = read_text(manifest);
  if (!text) return failed(text.error());
  auto document = json::parse(*text);
  if (!document) return std::unexpected(document.error().message_with_position());
  // These pointers lead into `document`, so removing the entry through them changes the very value
  // that is written out below.
  json::Object* root = document->if_object();
  json::Value* dependencies = root ? root->find("dependencies") : nullptr;
  json::Object* entries = dependencies ? dependencies->if_object() : nullptr;
  if (!entries || !entries->swap_remove(vscode_package)) {
    return std::unexpected(std::string("The package is already gone."));
  }
  auto copy = backup_copy(manifest, now);
  if (!copy) return failed(copy.error());
  // Writes the whole document anew from its parsed form, so the file's earlier spacing is not
  // kept; the backup still has it.
  std::string bytes = json::to_pretty(*document);
  bytes += '\n';
  if (auto written = vio::write_atomically(manifest, bytes); !written) return failed(written.error());
  return fmt::format("Removed com.unity.ide.vscode. A copy of the old manifest is at {}", copy->string());
}

Outcome move_loomsharp_aside(const fs::path& project, TimePoint now) {
  // The stamp gives each run a folder of its own, named with eight digits, a dash and six digits,
  // which keeps an earlier LoomSharp moved aside in another second apart.
  const fs::path target = project / removal_folder / compact_local_timestamp(now);
  if (auto made = vio::create_dir_all(target); !made) return failed(made.error());
  if (auto moved = vio::rename(project / loomsharp_folder, target / "LoomSharp"); !moved) return failed(moved.error());
  std::error_code ec;
  // Unity keeps a folder's asset identity in the .meta file beside it, so the two move together. A
  // project without that file still counts as repaired.
  if (fs::is_regular_file(project / loomsharp_meta_file, ec)) {
    if (auto moved = vio::rename(project / loomsharp_meta_file, target / "LoomSharp.meta"); !moved) {
      return failed(moved.error());
    }
  }
  return fmt::format("Moved LoomSharp to {}", target.string());
}

}  // namespace

Outcome fix_project(const fs::path& project, std::string_view issue_id, TimePoint now) {
  // Passed to both tests below so that they do not throw. On an error is_regular_file gives false
  // and symlink_status gives a type other than not_found, so either way the repair is refused.
  std::error_code ec;
  if (!fs::is_regular_file(project / version_file, ec)) {
    return std::unexpected(std::string("That folder is not a Unity project."));
  }
  // Present as anything at all, or not to be told apart from present: Unity
  // would write its own state back over the repair.
  if (fs::symlink_status(project / os::unity_lockfile, ec).type() != fs::file_type::not_found) {
    return std::unexpected(std::string("Close Unity first. It would overwrite the fix."));
  }
  Outcome outcome;
  if (issue_id == stale_world_defines_id) {
    outcome = remove_world_defines(project, now);
  } else if (issue_id == unity6_vscode_package_id) {
    outcome = remove_vscode_package(project, now);
  } else if (issue_id == legacy_loomsharp_folder_id) {
    outcome = move_loomsharp_aside(project, now);
  } else {
    // Reached by the two SDK findings and by unknown ids; it returns at once, so nothing is
    // logged.
    return std::unexpected(std::string("This problem cannot be fixed automatically."));
  }
  // Failures are not logged here; their message goes back to the caller.
  if (outcome) support::log::info(health_target, "{}: {}", issue_id, *outcome);
  return outcome;
}

}  // namespace orvandel::commands::project_health
