/*
 * Empties the package archive cache in two layers of pool tasks: one task per folder inside Repos,
 * and within it one task per matching file. Each layer gathers its join handles and passes them to
 * wait_for, so a failed deletion travels from the file task through its folder task to the caller
 * of clear_package_cache.
 */
#include <velmoth_vpm/environment/package_cache.hpp>

#include <filesystem>
#include <vector>

namespace velmoth_vpm::environment {

namespace {

using Handles = std::vector<support::tasks::JoinHandle<io::IoResult<void>>>;

io::IoResult<void> wait_for(Handles handles) {
  return support::tasks::when_first_error(std::move(handles),
                                          [](const support::tasks::JoinError& e) { return e.to_io_error(); });
}

io::IoResult<void> clean_package_folder(const io::DefaultEnvironmentIo& io, support::tasks::Pool& pool,
                                        const std::filesystem::path& folder) {
  auto listing = io.read_dir(folder);
  if (!listing) return std::unexpected(listing.error());
  Handles deletions;
  for (;;) {
    auto entry = listing->next();
    // Two failures to tell apart: an entry without a value is a read error, while a value holding
    // nothing marks the end of the listing.
    if (!entry) {
      // Stop the deletions already started before passing the error on.
      for (auto& d : deletions) d.request_stop();
      return std::unexpected(entry.error());
    }
    if (!*entry) break;
    const auto name = (*entry)->file_name().string();
    if (!is_package_cache_file_name(name)) continue;
    auto type = (*entry)->file_type();
    if (!type) return std::unexpected(type.error());
    if (!type->is_file) continue;
    // The tasks hold their own copy of the file access: after a failure the
    // cleanup returns without waiting for them.
    deletions.push_back(pool.spawn([io, path = folder / name] { return io.remove_file(path); }));
  }
  return wait_for(std::move(deletions));
}

}  // namespace

bool is_package_cache_file_name(std::string_view name) {
  constexpr std::string_view prefix = "velmoth-";
  if (!name.starts_with(prefix)) return false;
  for (std::string_view suffix : {std::string_view(".zip"), std::string_view(".zip.sha256")}) {
    // The length test keeps prefix and suffix from sharing characters: "velmoth-.zip" has 12 = 8 +
    // 4 and passes with nothing in between.
    if (name.size() >= prefix.size() + suffix.size() && name.ends_with(suffix)) return true;
  }
  return false;
}

io::IoResult<void> clear_package_cache(const io::DefaultEnvironmentIo& io, support::tasks::Pool& pool) {
  const std::filesystem::path repos = "Repos";
  auto listing = io.read_dir(repos);
  if (!listing) return std::unexpected(listing.error());
  Handles folders;
  for (;;) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    auto type = (*entry)->file_type();
    if (!type) return std::unexpected(type.error());
    if (!type->is_dir) continue;
    // The task copies the file access but refers to the pool, so the pool must outlive every
    // folder task, even after an early return here.
    folders.push_back(pool.spawn([io, &pool, folder = repos / (*entry)->file_name()] {
      return clean_package_folder(io, pool, folder);
    }));
  }
  return wait_for(std::move(folders));
}

}  // namespace velmoth_vpm::environment
