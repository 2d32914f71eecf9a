/*
 * Carries out small file and database steps for command bodies and fixes how their failures
 * surface. `update_project_updated_at` only prints a line, `create_dir_all_with_err` picks its
 * error by whether the path's top folder can be found, and `keep_damaged_file_aside` takes back a
 * partial copy before it answers. The functions share no state: pool, environment and connector
 * come from the caller.
 */
#include <orvandel/commands/helpers.hpp>

#include <array>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

namespace orvandel::commands {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
using support::error::IoError;

std::string state_not_managed_message(std::string_view field, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                     field, command);
}

void update_project_updated_at(const ConnectProjectDatabase& connect, const fs::path& environment_root,
                               const fs::path& project, const std::function<void(std::string_view)>& write_stderr) {
  auto report = [&](const support::error::IoError& e) {
    const std::string line = fmt::format("error updating project updated_at on zur: {}\n", e.to_string());
    if (write_stderr) {
      write_stderr(line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  };
  auto connection = connect(environment_root);
  if (!connection) return report(connection.error());
  // The save runs only after the update succeeded, and the first failure ends the call, so at most
  // one line is reported.
  if (auto updated = connection->update_project_last_modified(project); !updated) return report(updated.error());
  if (auto saved = connection->save(); !saved) return report(saved.error());
  // The connection and its lock are released as it goes out of scope.
}

std::expected<void, CommandError> create_dir_all_with_err(support::tasks::Pool& blocking, const fs::path& path) {
  auto created = support::tasks::run_blocking(blocking, [path] { return velmoth_vpm::io::create_dir_all(path); });
  if (created) return {};
  support::log::error(commands_target, {.gui_toast = false}, "failed to create dir: {} (creating {})",
                      created.error().to_string(), path.string());
  // The top-most ancestor: the root folder of an absolute path, the empty
  // path (which never exists) of a relative one.
  const fs::path top = path.is_absolute() ? path.root_path() : fs::path();
  std::error_code ec;
  (void)fs::status(top, ec);
  // `status` sets `ec` when the folder is not there. A relative path such as "a/b" has an empty
  // `top` and so gets the missing-drive message too.
  if (ec || top.empty()) return std::unexpected(CommandError::localizable("general:error:failed to create dir missing drive"));
  return std::unexpected(CommandError::localizable("general:error:failed to create dir", {{"err", path.string()}}));
}

std::expected<void, IoError> keep_damaged_file_aside(const io::DefaultEnvironmentIo& environment,
                                                     std::string_view relative_path, std::string_view what) {
  const fs::path from(relative_path);
  fs::path to = from;
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // `+=` extends the file name without a separator: "a/b.json" at 1700000000000 becomes
  // "a/b.json.broken-1700000000000", in the same folder.
  to += fmt::format(".broken-{}", millis.count());
  auto fail = [&](const IoError& cause) {
    return std::unexpected(
        IoError(cause.kind, fmt::format("failed to keep the damaged {} aside", relative_path), cause));
  };
  auto source = environment.open(from);
  if (!source) return fail(source.error());
  // Opened after the source, so a source that cannot be opened leaves no empty copy behind. A
  // failure here returns without the removal below, because a file already at `to` is not ours.
  auto copy = environment.create_new(to);
  if (!copy) return fail(copy.error());
  // Copied piece by piece: a damaged file may be of any size.
  io::IoResult<void> written;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto n = source->read(buffer);
    if (!n) {
      written = std::unexpected(std::move(n).error());
      break;
    }
    // An empty file ends here on the first pass with `written` still a success, and gives an empty
    // copy.
    if (*n == 0) break;
    written = copy->write_all(std::string_view(buffer.data(), *n));
    if (!written) break;
  }
  // Sync and close count as part of the copy: the caller is about to replace the original, so
  // success may be answered only once both have worked.
  if (written) written = copy->sync_all();
  if (written) written = copy->close();
  if (!written) {
    (void)environment.remove_file(to);
    return fail(written.error());
  }
  support::log::warn(commands_target, {.gui_toast = true}, "{}; it was kept as {} before saving", what,
                     environment.resolve(to).string());
  return {};
}

}  // namespace orvandel::commands
