/*
 * Zips one picked file into a plugin's own backups folder and lists the archives made for a file
 * name. `backup_file` passes the grant, the file test and the picked-folder test, writes a hidden
 * partial file and renames it to the final name, so an archive appears complete or not at all.
 * `list_backups` takes the name and the folder from the same helpers, `file_name_text` and
 * `backups_dir`, which is how it finds what the other wrote. Both hold the plugin's write hold for
 * the whole call, and the disk work of archive and listing goes to the blocking pool.
 */
#include <orvandel/commands/plugins/backups.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/commands/plugins/write_hold.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/utils/backup_listing.hpp>
#include <orvandel/utils/backup_tree.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using support::error::IoError;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace backup_steps {

constexpr std::string_view not_picked = "that file isn't in a folder picked for this plugin";

/// Whether `path` names a regular file, links followed: not a folder, and
/// not a pipe or a device either, whose reading could block or never end.
bool is_regular_file_at(std::string_view path) {
  // The text becomes a C string for `stat`, which would end at a NUL and test another path.
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// A file this call made, removed again unless kept.
struct OwnFile {
  // Empty while there is nothing to remove.
  fs::path path;
  OwnFile() = default;
  // A copy would remove the same file a second time, perhaps after the path had been used anew.
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  ~OwnFile() {
    if (path.empty()) return;
    // An exception leaving a destructor would end the program, so a failed removal is ignored.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

CommandResult backup_file(Invocation& in, support::tasks::Pool& blocking, const BackupFileOptions& options) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));

  // Held until the archive has its name: a replacement of the plugin waits
  // for it before it moves the backups aside.
  const PluginWriteHold hold(*id);
  if (auto granted = require_permission(**io, *id, "library"); !granted) {
    return std::unexpected(std::move(granted.error()));
  }
  // One message covers a missing file, a folder, a pipe and a file outside the picked folders. The
  // type is tested first, which spares reading the state for a path that cannot be backed up.
  if (!is_regular_file_at(*path) || !in_picked_folders(**io, *id, *path)) {
    return std::unexpected(CommandError::unrecoverable_message(std::string(not_picked)));
  }
  // The name comes from the path as given, so a file reached through a link is backed up under the
  // link's name.
  auto name = file_name_text(*path);
  if (!name) return std::unexpected(std::move(name.error()));
  auto folder = backups_dir(*id);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  // The folder is made on the first backup; `backups_dir` only puts its path together.
  if (auto made = support::tasks::run_blocking(blocking, [&] { return io::create_dir_all(*folder); }); !made) {
    return std::unexpected(CommandError::from_error(made.error().context("failed to create " + folder->string())));
  }

  const auto moment = options.now ? options.now() : std::chrono::system_clock::now();
  // The stamp counts whole seconds, so two backups of "save.dat" within one second ask for the
  // same archive name. The second then ends in `taken`.
  const std::string archive_name = fmt::format("{}-{}.zip", *name, project::backup_naming::backup_stamp(moment));
  const fs::path archive = *folder / archive_name;
  // Shared by the early look and the rename below, so a name that is taken gives the same error at
  // either point.
  const auto taken = [&archive] {
    return CommandError::from_backup_error(compressor::CompressError{
        compressor::CompressError::Io{IoError::from_errno(EEXIST, "failed to create " + archive.string())}});
  };
  // A backup of this second exists already: it stays as it is.
  struct stat existing {};
  // `lstat` looks at the entry itself, so even a link that leads nowhere counts as taken. This
  // look saves zipping for nothing; the rename below is what decides.
  if (::lstat(archive.c_str(), &existing) == 0) return std::unexpected(taken());

  // Written under a hidden name of its own, then given the archive's name
  // only when nothing has taken it meanwhile.
  OwnFile written;
  // The partial file lies in the same folder, so the rename stays within one file system. The
  // fresh UUID keeps two calls with the same archive name from writing to one file.
  const fs::path partial =
      *folder / fmt::format(".{}.{}.part", archive_name, velmoth_vpm::environment::new_uuid_v4_simple());
  const compressor::ZipDeflateOption fast{compressor::ZipDeflateOption::Tag::Fast};
  // The tree holds a single entry called `*name`, the same text that begins the archive's name.
  auto compressed =
      compressor::compress_folder(blocking, std::nullopt, utils::BackupFileTree::single_file(*name, fs::path(*path)),
                                  partial, fast, compressor::Method::Deflate, {}, options.compress);
  if (!compressed) return std::unexpected(CommandError::from_backup_error(compressed.error()));
  // From here on a return before `clear` removes the partial file.
  written.path = *compressed;
  if (auto moved = io::rename_no_replace(written.path, archive); !moved) {
    // Another writer took the name after the look above; its archive stays and this call's file is
    // removed.
    if (moved.error().kind == support::error::ErrorKind::AlreadyExists) return std::unexpected(taken());
    return std::unexpected(CommandError::from_error(moved.error()));
  }
  // The partial name is gone after the rename, so nothing is left to remove.
  written.path.clear();

  const std::string text = support::url::utf8_lossy(archive.native());
  support::log::info(plugins_target, "plugin {}: backed up {} to {}", *id, *path, text);
  return json::Value(text);
}

CommandResult list_backups(Invocation& in, support::tasks::Pool& blocking) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));

  // Held until the archive has its name: a replacement of the plugin waits
  // for it before it moves the backups aside.
  const PluginWriteHold hold(*id);
  if (auto granted = require_permission(**io, *id, "library"); !granted) {
    return std::unexpected(std::move(granted.error()));
  }
  // Only the name counts: the file need not exist nor lie in a picked folder.
  auto name = file_name_text(*path);
  if (!name) return std::unexpected(std::move(name.error()));
  auto folder = backups_dir(*id);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  const std::string folder_text = support::url::utf8_lossy(folder->native());
  // The task borrows `folder_text` and `name`, so it has to be joined before this function
  // returns.
  auto joined = blocking
                    .spawn([&folder_text, &name] {
                      return utils::list_backup_zips(folder_text, *name, utils::BackupNameRule::StampOnly);
                    })
                    .join();
  // Two results are nested: the outer one tells whether the task ran to its end, the inner one
  // whether the listing worked. The outer must be tested first, as the inner exists only when it
  // succeeded.
  if (!joined) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("list backups: {}", joined.error().to_string())));
  }
  if (!*joined) return std::unexpected(std::move(*joined).error());
  json::Array out;
  out.reserve((*joined)->size());
  // The order is the one `list_backup_zips` gave; nothing is sorted here.
  for (const records::BackupFileInfo& info : **joined) out.push_back(info.to_json());
  return json::Value(std::move(out));
}

}  // namespace backup_steps

std::expected<fs::path, IoError> backups_dir(std::string_view id) {
  auto environment = utils::environment_folder();
  if (!environment) return std::unexpected(std::move(environment.error()));
  // Joining with an `id` that begins with "/" would drop the folders before it, which is why the
  // id must have passed the grant check.
  return *environment / std::string(plugin_backups_folder_name) / std::string(id);
}

// Works on the text alone and never asks the file system. The result points into `path`, so that
// text must outlive it.
std::optional<PathTail> split_last_name(std::string_view path) {
  std::string_view rest = path;
  // Each further pass works on a shorter text. "/a/b/./" loses its slash, then the "." and the
  // slash before it, and ends as folder "/a" and name "b".
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name == ".") {
      // Cuts off the "." and keeps the slash before it for the next pass to strip. A "." alone
      // leaves nothing, which gives none below.
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash + 1);
      continue;
    }
    // What ".." names depends on the folders and links on disk, so it is not worked out from the
    // text.
    if (name.empty() || name == "..") return std::nullopt;
    if (slash == std::string_view::npos) return PathTail{.folder = {}, .name = name};
    std::string_view folder = rest.substr(0, slash);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // Only slashes before the name: the root.
    if (folder.empty()) folder = rest.substr(0, 1);
    return PathTail{.folder = folder, .name = name};
  }
}

std::expected<std::string, CommandError> file_name_text(std::string_view path) {
  const std::optional<PathTail> tail = split_last_name(path);
  if (!tail) return std::unexpected(CommandError::unrecoverable_message("that path has no file name"));
  // Backup and listing both use this text, so a name with invalid bytes is turned into the same
  // text on either side.
  return support::url::utf8_lossy(tail->name);
}

// The options are moved into the backup handler and serve all its calls, so a `now` given here
// must be callable repeatedly.
void define_backup_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BackupFileOptions options) {
  (void)dispatcher.define("plugin_backup_file", [&blocking, options = std::move(options)](Invocation& in) {
    return backup_steps::backup_file(in, blocking, options);
  });
  (void)dispatcher.define("plugin_list_backups",
                          [&blocking](Invocation& in) { return backup_steps::list_backups(in, blocking); });
}

}  // namespace orvandel::commands::plugins
