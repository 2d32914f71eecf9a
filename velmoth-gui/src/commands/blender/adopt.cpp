#include <orvandel/commands/blender/adopt.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/fs/remove_tree.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/detect.hpp>
#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using support::error::IoError;

bool entry_present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

CommandResult adopt_install(Invocation& in, support::tasks::Pool& blocking, const CopyTree& copy) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto version = in.args.required_string("version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto source_text = in.args.required_string("sourcePath");
  if (!source_text) return std::unexpected(std::move(source_text.error()));
  auto name = orvandel::blender::sanitize_folder_name(*version);
  if (!name) return std::unexpected(std::move(name.error()));
  const fs::path source(*source_text);
  if (source_text->find('\0') != std::string::npos || !orvandel::blender::find_blender_exe(source)) {
    return std::unexpected(CommandError::unrecoverable_message("No Blender found at that path"));
  }
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const fs::path destination = *versions / *name;
  const auto already = [&] {
    return CommandError::unrecoverable_message(fmt::format("Blender {} is already in the Orvandel folder", *name));
  };
  if (entry_present(destination)) return std::unexpected(already());
  auto made = support::tasks::run_blocking(blocking, [&]() -> std::expected<void, IoError> {
    std::error_code ec;
    fs::create_directories(*versions, ec);
    if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("creating {}", versions->string())));
    return {};
  });
  if (!made) return std::unexpected(CommandError::from_error(made.error()));
  // A source holding the versions folder would copy the copy into itself.
  std::error_code ec;
  const fs::path real_source = fs::canonical(source, ec);
  const fs::path real_versions = fs::canonical(*versions, ec);
  if (!ec && is_inside(real_versions, real_source)) {
    return std::unexpected(CommandError::unrecoverable_message(
        "copy failed: the Blender versions directory lies inside the folder to adopt"));
  }
  // A working folder left by a crash goes first.
  const fs::path working = *versions / (".adopting-" + *name);
  auto outcome = support::tasks::run_blocking(blocking, [&] { return support::fs::remove_tree(working); });
  if (!outcome) return std::unexpected(CommandError::from_error(outcome.error()));
  auto copied = copy_dir_task(blocking, copy, source, working);
  if (copied) {
    auto renamed = support::tasks::run_blocking(blocking, [&]() -> std::expected<void, IoError> {
      if (::renameat2(AT_FDCWD, working.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(IoError::from_errno(errno, fmt::format("renaming {}", working.string())));
      }
      return {};
    });
    if (!renamed) {
      copied = std::unexpected(renamed.error().kind == support::error::ErrorKind::AlreadyExists
                                   ? already()
                                   : CommandError::from_error(renamed.error()));
    }
  }
  if (!copied) {
    (void)support::tasks::run_blocking(blocking, [&] { return support::fs::remove_tree(working); });
    return std::unexpected(std::move(copied.error()));
  }
  support::log::info(orvandel::blender::blender_database_target,
                     "Adopted system Blender {} into the Orvandel folder ({})", *name, destination.string());
  return json::Value();
}

}  // namespace

std::expected<void, CommandError> copy_dir_task(support::tasks::Pool& blocking, const CopyTree& copy, fs::path source,
                                                fs::path destination) {
  auto joined = blocking
                    .spawn([&copy, source = std::move(source), destination = std::move(destination)] {
                      return copy(source, destination);
                    })
                    .join();
  if (!joined)
    return std::unexpected(CommandError::unrecoverable_message("copy failed: " + joined.error().to_string()));
  if (!*joined) return std::unexpected(CommandError::from_error(joined->error()));
  return {};
}

void define_adopt_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, CopyTree copy) {
  (void)dispatcher.define("blender_adopt_install",
                          [&blocking, copy = std::move(copy)](Invocation& in) -> CommandResult {
                            return adopt_install(in, blocking, copy);
                          });
}

}  // namespace orvandel::commands::blender
