#pragma once
// Adopting a Blender copy found elsewhere:
//
//   blender_adopt_install  {version: string, sourcePath: string}  -> null
//
// The whole source folder is copied into the versions folder under the
// sanitised `version` name, never over an existing entry. The copy fills a
// working folder ".adopting-<name>" beside it first, renamed to the name once
// complete and removed when the copy fails, so a failed adoption leaves no
// half copy that would block the name or be listed as a version. Takes the
// managed `DefaultEnvironmentIo` (and does not use it).

#include <expected>
#include <filesystem>
#include <functional>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Copies a folder tree into a new one (`copy_dir_recursive`'s contract).
using CopyTree = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& source,
                                                                            const std::filesystem::path& destination)>;

/// Runs `copy` of `source` into `destination` on `blocking` and waits: the
/// copy's I/O error, or "copy failed: {}" when the task ended abnormally.
[[nodiscard]] std::expected<void, CommandError> copy_dir_task(support::tasks::Pool& blocking, const CopyTree& copy,
                                                              std::filesystem::path source,
                                                              std::filesystem::path destination);

void define_adopt_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, CopyTree copy);

}  // namespace orvandel::commands::blender
