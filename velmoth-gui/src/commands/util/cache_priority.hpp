#pragma once
// The cache folder (`util_cache_dir`, `util_clear_cache_dir`) and the
// program's priority while its window is in the background
// (`util_set_background_priority`).
//
// The priority goes to the background only when it can come back: on Linux
// returning to the normal nice value needs a privilege most users lack, and
// a program stuck at a low priority would stay slow until it is restarted.

#include <expected>
#include <filesystem>

#include <platform/os/priority.hpp>
#include <support/error/error.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

/// `Cache` in the environment folder; nothing is created or looked at.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> cache_folder();

/// Removes `folder` with everything in it (links as links, never what they
/// point to) when it exists, then creates it again with its missing parents.
/// Something other than a folder standing there is refused and kept.
/// Fails with "could not clear the cache folder: {error}" or "could not
/// recreate the cache folder: {error}", logged.
[[nodiscard]] std::expected<void, CommandError> clear_folder(const std::filesystem::path& folder);

/// Moves every thread to the background nice value when `background` and the
/// normal one can be reached again (else does nothing), or back to normal;
/// failures are ignored.
void set_background_priority(const platform::os::PriorityLayer& layer, bool background);

/// The three commands; the priority takes the managed `PriorityLayer`
/// ("priority").
void define_cache_priority_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::util
