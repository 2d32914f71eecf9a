#pragma once
// Installing the release an update check offered: the download into memory
// with its progress, the checks of its digest and signature before anything
// is written, the replacement of this per-user installation and the start of
// the new program, after which this process ends.
//
// Log target: "orvandel::updater".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <support/error/error.hpp>

#include <orvandel/updater/check.hpp>
#include <orvandel/updater/replace.hpp>

namespace orvandel::updater {

/// The largest release that is downloaded: 1 GiB.
inline constexpr std::uint64_t max_update_size = std::uint64_t{1} << 30;

/// A `Content-Length` value as the download's announced size: visible ASCII,
/// one optional leading "+", then decimal digits that fit 64 bits.
[[nodiscard]] std::optional<std::uint64_t> announced_length(const std::string* value);

/// What a run needs besides the check's result.
struct InstallRun {
  /// The running program (see `running_program_path`).
  std::optional<std::string> program_path;
  /// This platform's key, which the signature's trusted comment must name.
  std::string platform_key;
  /// The Base64 text of the minisign public key file.
  std::string public_key;
  std::uint64_t max_size = max_update_size;
  /// Each chunk's size and the announced size, before the chunk is kept.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
  /// Once the download has passed its checks.
  std::function<void()> on_complete;
  /// Asked for every chunk: true ends the download ("download stopped").
  std::function<bool()> stopped;
  /// The renames of the replacement (tests make one fail).
  RenameFunction rename;
  /// The one-step swap of the replacement (tests stand in for it).
  platform::os::ExchangeFunction exchange;
  /// Starts the new program; detached without arguments when empty.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& program)> start;
  /// Ends the process once the new program runs.
  std::function<void(int code)> exit;
};

/// Downloads, checks and installs the result's release, starts it and calls
/// `run.exit(0)`; it returns without error only when that call returns.
/// Needs the result's installer: none is an internal fault (thrown).
[[nodiscard]] std::expected<void, UpdaterError> install_update(const UpdateCheckResult& result, const InstallRun& run);

/// Removes the installations an update set aside beside this copy's folder
/// when this copy is a per-user installation; run once the program started.
/// When the per-user installation's registered folder is missing (a kill
/// between an update's two renames), any copy puts the one set aside back.
void remove_set_aside_installations(const std::optional<std::string>& program_path);

}  // namespace orvandel::updater
