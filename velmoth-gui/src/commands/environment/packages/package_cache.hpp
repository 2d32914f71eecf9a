#pragma once
// The package download cache in the environment's `Repos` folder: one
// folder per package holding "velmoth-{name}-{version}.zip" archives, each
// with a "velmoth-{name}-{version}.zip.sha256" side file.
//
// Commands (arguments; reply):
//   environment_clean_old_package_versions ();  the number of archives deleted:
//       in each package folder, every archive but the newest of its package
//       name, each with its side file; never fails (no `Repos` answers 0)
//   environment_clear_package_cache        ();  null: every archive and side
//       file of the package folders deleted, the repository cache files
//       beside them kept; the shared package collection is emptied only
//       when that succeeded
//
// Only regular files directly inside a package folder are ever deleted; a
// link, whether in `Repos` or among the archives, is left alone and never
// followed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/version/version.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::environment::packages {

/// What an archive's file name says: "velmoth-" (byte for byte), the package
/// name up to the first "-", that "-", a full version, ".zip" (byte for
/// byte).
struct CachedArchiveName {
  std::string package;
  velmoth_vpm::version::Version version;
};

/// The package name and version of a cached archive's file name; none for
/// any other name: shorter than 12 bytes, without the prefix or the suffix,
/// without "-" after the prefix, with an empty package name, or with a
/// version part that is no full version (so a package name holding "-" is
/// never one).
[[nodiscard]] std::optional<CachedArchiveName> parse_cached_archive_name(std::string_view file_name);

/// Deletes the older cached versions in every package folder of `Repos`
/// under `io`'s root, one file after another: among the archives of one
/// package name the newest version stays (the last listed of equal ones),
/// every other archive and then its side file is deleted (a failed deletion
/// is passed over), counted and logged "cleaned old cached package version:
/// {file name}". A folder or entry that cannot be read is passed over; the
/// count of what was cleaned.
[[nodiscard]] std::uint64_t clean_old_package_versions(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The two commands above; file work runs on `blocking`.
void define_package_cache_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::packages
