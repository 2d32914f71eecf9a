#include <orvandel/commands/environment/packages/package_cache.hpp>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/environment/package_cache.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/packages_state.hpp>

namespace orvandel::commands::environment::packages {

namespace fs = std::filesystem;
namespace json = support::json;
using support::tasks::Pool;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::version::Version;

namespace {

constexpr std::string_view package_cache_target = "orvandel::commands::environment::packages";
constexpr std::string_view archive_prefix = "velmoth-";
constexpr std::string_view archive_suffix = ".zip";

/// One cached archive of a package folder.
struct CachedArchive {
  fs::path file_name;
  Version version;
};

/// The archives of one package name, in listing order.
struct PackageArchives {
  std::string package;
  std::vector<CachedArchive> archives;
};

/// Whether `path` (under `io`'s root) is a regular file itself, not a link
/// to one nor anything else.
bool is_regular_file(const DefaultEnvironmentIo& io, const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(io.resolve(path), ec).type() == fs::file_type::regular;
}

/// The position of the archive that stays: the newest version, the last
/// listed among equal ones (build metadata never counts).
std::size_t newest_archive(const std::vector<CachedArchive>& archives) {
  std::size_t newest = 0;
  for (std::size_t i = 1; i < archives.size(); ++i) {
    if (!(archives[i].version < archives[newest].version)) newest = i;
  }
  return newest;
}

/// The archives of `folder` by package name. Names are judged byte for
/// byte, so two names that differ only in bytes that are not UTF-8 are two
/// packages. A failed listing keeps what was collected before it.
std::vector<PackageArchives> collect_archives(const DefaultEnvironmentIo& io, const fs::path& folder) {
  std::vector<PackageArchives> packages;
  auto listing = io.read_dir(folder);
  if (!listing) return packages;
  for (;;) {
    auto entry = listing->next();
    if (!entry || !*entry) break;
    // Folders, links and whatever cannot be typed are no archives.
    auto type = (*entry)->file_type();
    if (!type || !type->is_file) continue;
    auto parsed = parse_cached_archive_name((*entry)->file_name().native());
    // The listing counts pipes and sockets as files too.
    if (!parsed || !is_regular_file(io, folder / (*entry)->file_name())) continue;
    auto group = std::ranges::find(packages, parsed->package, &PackageArchives::package);
    if (group == packages.end()) {
      packages.push_back(PackageArchives{std::move(parsed->package), {}});
      group = std::prev(packages.end());
    }
    group->archives.push_back(CachedArchive{(*entry)->file_name(), std::move(parsed->version)});
  }
  return packages;
}

std::uint64_t clean_package_folder(const DefaultEnvironmentIo& io, const fs::path& folder) {
  std::uint64_t count = 0;
  for (const PackageArchives& package : collect_archives(io, folder)) {
    if (package.archives.size() < 2) continue;
    const std::size_t newest = newest_archive(package.archives);
    for (std::size_t i = 0; i < package.archives.size(); ++i) {
      if (i == newest) continue;
      const fs::path archive = folder / package.archives[i].file_name;
      fs::path side_file = archive;
      side_file += ".sha256";
      // A file already gone, or one that cannot be removed, still counts.
      (void)io.remove_file(archive);
      if (is_regular_file(io, side_file)) (void)io.remove_file(side_file);
      ++count;
      support::log::info(package_cache_target, "cleaned old cached package version: {}",
                         support::url::utf8_lossy(package.archives[i].file_name.native()));
    }
  }
  return count;
}

CommandResult clean_old_versions(Pool& blocking, Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto count = support::tasks::run_blocking(blocking, [&] { return clean_old_package_versions(**io); });
  if (!count) return std::unexpected(CommandError::from_error(count.error()));
  return json::Value(*count);
}

CommandResult clear_cache(Pool& blocking, Invocation& in) {
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  if (auto cleared = velmoth_vpm::environment::clear_package_cache(**io, blocking); !cleared) {
    // The collection stays: nothing says what is left of the cache.
    return std::unexpected(CommandError::from_error(cleared.error()));
  }
  (*packages)->clear_cache();
  return json::Value();
}

}  // namespace

std::optional<CachedArchiveName> parse_cached_archive_name(std::string_view file_name) {
  if (file_name.size() < archive_prefix.size() + archive_suffix.size()) return std::nullopt;
  if (!file_name.starts_with(archive_prefix) || !file_name.ends_with(archive_suffix)) return std::nullopt;
  const std::string_view middle =
      file_name.substr(archive_prefix.size(), file_name.size() - archive_prefix.size() - archive_suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  auto version = Version::parse(middle.substr(dash + 1));
  if (!version) return std::nullopt;
  return CachedArchiveName{std::string(middle.substr(0, dash)), std::move(*version)};
}

std::uint64_t clean_old_package_versions(const DefaultEnvironmentIo& io) {
  const fs::path repos = "Repos";
  std::uint64_t count = 0;
  auto listing = io.read_dir(repos);
  if (!listing) return 0;
  for (;;) {
    // A failed listing ends the walk with what was cleaned so far.
    auto entry = listing->next();
    if (!entry || !*entry) break;
    auto type = (*entry)->file_type();
    // A link to a folder is listed as neither file nor folder.
    if (!type || !type->is_dir) continue;
    count += clean_package_folder(io, repos / (*entry)->file_name());
  }
  return count;
}

void define_package_cache_arms(Dispatcher& dispatcher, Pool& blocking) {
  Pool* pool = &blocking;
  (void)dispatcher.define("environment_clean_old_package_versions",
                          [pool](Invocation& in) { return clean_old_versions(*pool, in); });
  (void)dispatcher.define("environment_clear_package_cache", [pool](Invocation& in) { return clear_cache(*pool, in); });
}

}  // namespace orvandel::commands::environment::packages
