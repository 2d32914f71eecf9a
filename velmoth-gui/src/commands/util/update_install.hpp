#pragma once
// `util_install_and_upgrade`: installs the release of the last update check
// (the managed `UpdaterState` "updaterState", `UpdateEndpoints` when managed)
// as a long-running command whose progress is `UpdateDownloadEvent`. On
// success the new program runs and this one ends through `App::exit(0)`;
// otherwise the run finishes `Failed`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>

#include <support/error/error.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/updater/install.hpp>

namespace orvandel::commands::util {

struct UpdateInstallOptions {
  /// The largest download accepted.
  std::uint64_t max_size = orvandel::updater::max_update_size;
  /// The replacement's renames; the file system's when empty.
  orvandel::updater::RenameFunction rename;
  /// The replacement's one-step swap; the file system's when empty.
  platform::os::ExchangeFunction exchange;
  /// Starts the new program; detached without arguments when empty.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& program)> start;
};

void define_update_install_arm(Dispatcher& dispatcher, UpdateInstallOptions options = {});

}  // namespace orvandel::commands::util
