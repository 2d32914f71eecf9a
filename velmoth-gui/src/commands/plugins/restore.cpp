/*
 * Restores one file from a plugin's backup archive as a new copy beside the original. The grant,
 * the backup's place and the target folder are checked before anything on disk changes. Then a
 * temporary folder is made in the target folder, the archive is unpacked there, and the wanted
 * file is moved out under a free name. These three steps run on the blocking pool one after the
 * other, and RestoreFolder cleans up whichever way the call ends.
 */
#include <orvandel/commands/plugins/restore.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>
#include <orvandel/utils/restored_names.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using support::error::IoError;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace restore_steps {

// Calls that take a C string stop at a NUL, so they would look at a different path from the one
// the text shows.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

/// Whether `path` lies in (or is) `folder`, compared component by component.
bool lies_within(const fs::path& path, const fs::path& folder) {
  auto at = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++at) {
    if (at == path.end() || *at != *f) return false;
  }
  return true;
}

/// The resolved path of `backup_path` when it is a regular file itself (no
/// link) inside the plugin's resolved backups folder; else none.
std::optional<fs::path> own_backup(std::string_view id, std::string_view backup_path) {
  if (has_nul(backup_path)) return std::nullopt;
  const std::string given(backup_path);
  struct stat st {};
  // lstat looks at the last name itself, so a link is refused even when it leads to a regular
  // file; canonical below would silently follow it.
  if (::lstat(given.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto folder = backups_dir(id);
  if (!folder) return std::nullopt;
  std::error_code ec;
  const fs::path resolved_folder = fs::canonical(*folder, ec);
  if (ec) return std::nullopt;
  fs::path resolved = fs::canonical(given, ec);
  // Links in the earlier parts of the path are allowed as long as the resolved result still lies
  // in the resolved folder.
  if (ec || !lies_within(resolved, resolved_folder)) return std::nullopt;
  return resolved;
}

/// The restore's temporary folder, removed with everything in it when dropped.
class RestoreFolder {
 public:
  explicit RestoreFolder(fs::path path) : path_(std::move(path)) {}
  // A copy would be a second owner and remove the folder while the first still uses it.
  RestoreFolder(const RestoreFolder&) = delete;
  RestoreFolder& operator=(const RestoreFolder&) = delete;
  ~RestoreFolder() { (void)io::remove_dir_all(path_); }

  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

CommandResult restore_backup(Invocation& in, support::tasks::Pool& blocking, const RestoreBackupOptions& options) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto backup_path = in.args.required_string("backupPath");
  if (!backup_path) return std::unexpected(std::move(backup_path.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));

  // Asked before any of the given paths is looked at, so a plugin without the grant gets the same
  // refusal whether or not the files exist.
  if (auto granted = require_permission(**io, *id, "library"); !granted) {
    return std::unexpected(std::move(granted.error()));
  }
  const std::optional<fs::path> backup = own_backup(*id, *backup_path);
  if (!backup) return std::unexpected(CommandError::unrecoverable_message("that isn't one of this plugin's backups"));
  const std::optional<PathTail> tail = split_last_name(*path);
  // split_last_name gives no reason, so file_name_text is asked for its error. The two must refuse
  // the same paths, since error() is only defined on a failure.
  if (!tail) return std::unexpected(file_name_text(*path).error());
  // An empty folder, as in a bare "a.txt", is refused too: the temporary folder would otherwise be
  // made in the process's current directory.
  if (has_nul(*path) || tail->folder.empty() || !in_picked_folders(**io, *id, tail->folder)) {
    return std::unexpected(CommandError::unrecoverable_message("that folder isn't in a folder picked for this plugin"));
  }
  auto name = file_name_text(*path);
  if (!name) return std::unexpected(std::move(name.error()));
  const fs::path folder(std::string(tail->folder));

  // Made new: a folder that happens to hold the name is never used, nor
  // removed afterwards.
  const std::string suffix = options.new_id ? options.new_id() : velmoth_vpm::environment::new_uuid_v4_simple();
  const fs::path temp = folder / fmt::format("{}{}", restore_folder_prefix, suffix);
  auto made = support::tasks::run_blocking(blocking, [&temp]() -> std::expected<void, IoError> {
    // mkdir fails when the name exists, which a call that accepts existing folders would not. Mode
    // 0700 keeps the unpacked files to the owner.
    if (::mkdir(temp.c_str(), 0700) != 0) {
      return std::unexpected(IoError::from_errno(errno, "failed to create directory " + temp.string()));
    }
    return {};
  });
  if (!made) return std::unexpected(CommandError::from_error(made.error()));
  // Must come after the check of mkdir's result, because its destructor deletes the path. It lives
  // until the function returns, so the move below still finds its source.
  const RestoreFolder scratch(temp);

  auto extracted = support::tasks::run_blocking(
      blocking, [&] { return utils::extract_zip_to_folder(*backup, temp, velmoth_vpm::utils::restore_limits()); });
  // The result is nested: the outer error is turned into a command error, while the inner one,
  // from extract_zip_to_folder, is passed on as it is.
  if (!extracted) return std::unexpected(CommandError::from_error(extracted.error()));
  if (!*extracted) return std::unexpected(std::move(*extracted).error());

  const fs::path file = temp / *name;
  struct stat st {};
  // lstat keeps an unpacked link of this name from being taken for the file. Only the top level is
  // searched, so a file the archive holds as "sub/a.txt" is not found for "a.txt".
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("the backup doesn't contain \"{}\"", *name)));
  }

  // Calling an empty std::function throws, so an option that was cleared falls back to the default
  // move.
  const RestoreBackupOptions::Move move = options.move ? options.move : io::rename_no_replace;
  std::vector<fs::path> refused;
  std::optional<fs::path> target;
  for (;;) {
    // A name the move refused (taken meanwhile, or a link that leads nowhere,
    // which the search finds free) is passed over for the next one.
    target = utils::free_restored_file_name(folder, *name, refused);
    if (!target) return std::unexpected(CommandError::unrecoverable_message("couldn't find a free file name"));
    auto moved = support::tasks::run_blocking(blocking, [&] { return move(file, *target); });
    if (moved) break;
    // Only a taken name is worth another try; other errors would not be cured by a different name.
    if (moved.error().kind != support::error::ErrorKind::AlreadyExists) {
      return std::unexpected(CommandError::from_error(moved.error()));
    }
    refused.push_back(*target);
  }

  // A native path may hold bytes that are not UTF-8, so it is made valid text for the log and the
  // JSON answer.
  const std::string restored = support::url::utf8_lossy(target->native());
  support::log::info(plugins_target, "plugin {}: restored {} to {}", *id, *backup_path, restored);
  return json::Value(restored);
}

}  // namespace restore_steps

// The options move into the handler and live as long as it does, while the pool is held by
// reference.
void define_restore_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RestoreBackupOptions options) {
  (void)dispatcher.define("plugin_restore_backup", [&blocking, options = std::move(options)](Invocation& in) {
    return restore_steps::restore_backup(in, blocking, options);
  });
}

}  // namespace orvandel::commands::plugins
