#pragma once
// The progress and result types of the eleven long-running commands, for
// their bodies' `run_async_command<Progress, Result>` calls.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/feature_records.hpp>
#include <orvandel/commands/records.hpp>

namespace orvandel::commands {

template <class P, class R>
struct LongRunning {
  using Progress = P;
  using Result = R;  ///< `std::monostate`: the command has no result (null)
};

/// The result of downloading repositories for import: [[descriptor, outcome], ...].
struct ImportDownloadResult {
  std::vector<std::pair<GuiRepositoryDescriptor, support::json::Value>> items;
  [[nodiscard]] support::json::Value to_json() const { return import_download_result_json(items); }
};

/// The result of running Unity in batch mode: {"type":"FinishedSuccessfully"}
/// or {"type":"ExistsWithNonZero","status":"..."}.
struct UnityBatchResult {
  std::optional<std::string> nonzero_status;  ///< none: Unity exited with success
  [[nodiscard]] support::json::Value to_json() const;
};

namespace long_running {
using ProjectApplyPendingChanges = LongRunning<FileProgress32, std::monostate>;
using ProjectCreateBackup = LongRunning<FileProgress64, std::monostate>;
using ProjectCallUnityForMigration = LongRunning<std::string, UnityBatchResult>;
using EnvironmentCopyProject = LongRunning<FileProgress64, std::string>;
using EnvironmentCopyProjectForMigration = LongRunning<FileProgress64, std::string>;
using EnvironmentImportDownloadRepositories = LongRunning<std::uint64_t, ImportDownloadResult>;
using UnityInstallDirect = LongRunning<std::string, std::monostate>;
using UnityHubInstallDirect = LongRunning<std::string, std::monostate>;
using UnityUninstallEditor = LongRunning<std::string, std::monostate>;
using UnityUninstallModule = LongRunning<std::string, std::monostate>;
using UtilInstallAndUpgrade = LongRunning<UpdateDownloadEvent, std::monostate>;
}  // namespace long_running

}  // namespace orvandel::commands
