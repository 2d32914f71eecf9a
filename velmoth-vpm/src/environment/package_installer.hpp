#pragma once
// Putting one package version into a folder of a Unity project: the archive
// of a repository package is taken from the archive cache under `Repos` when a
// verified copy is there, else downloaded into it with its SHA-256 checked, and
// extracted; a package from a user package folder is copied.
//
// Cache files, below the environment root:
//   Repos/<name>/velmoth-<name>-<version>.zip          the archive
//   Repos/<name>/velmoth-<name>-<version>.zip.sha256   64 hex digits, " ", the
//                                                      archive's file name, LF
// A cached archive is always hashed again before it is used. A download goes
// to a fresh temporary file beside the archive and is renamed into place only
// once its digest has been checked and the whole archive read through the ZIP
// reader (every entry's CRC-32 and size), so two installs of one version at
// once never write one file together and a partial or damaged download is
// never in place, whether or not the listing publishes a digest.

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <support/http/client.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>
#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

namespace velmoth_vpm::environment {

/// What installing needs besides the project: the environment's file access,
/// the HTTP client (null when offline) and where extraction may run entries
/// side by side (null pool: one at a time).
struct InstallerContext {
  const io::DefaultEnvironmentIo* io = nullptr;
  const support::http::Client* http = nullptr;
  support::tasks::Pool* pool = nullptr;
  std::size_t extract_workers = 1;
};

/// The archive and side file paths of one package version, relative to the
/// environment root.
struct PackageArchivePaths {
  std::filesystem::path folder;
  std::string file_name;
  std::filesystem::path archive;
  std::filesystem::path side_file;
};
[[nodiscard]] PackageArchivePaths package_archive_paths(const version::PackageManifest& manifest);

/// The published digest: `zipSHA256` when it is 64 hexadecimal digits (either
/// case), decoded; else none.
[[nodiscard]] std::optional<std::array<unsigned char, 32>> published_digest(const version::PackageManifest& manifest);

/// The package's archive, open for reading at offset 0: the cached copy when
/// its side file's digest matches the archive (and the published digest, when
/// there is one), else a fresh download. Failures: "URL field of the
/// package.json in the repository empty" (invalid data), "Offline mode" (not
/// found; `http` null), the client's failure for a request or a status 400 to
/// 599, "Downloaded file for {}@{} has an unexpected SHA256 hash. ..." (invalid
/// data; nothing is put in the cache), "Downloaded file for {}@{} is not a
/// readable ZIP archive, so it was not kept in the cache as {archive path}"
/// with the reader's failure as its cause (nothing is put in the cache),
/// "Aborted" (interrupted) when `abort` is raised while the body arrives, and
/// file errors.
[[nodiscard]] io::IoResult<io::File> download_package_zip(const support::http::Client* http,
                                                          const io::DefaultEnvironmentIo& io,
                                                          const repository::LocalCachedRepository& repository,
                                                          const version::PackageManifest& manifest,
                                                          const std::atomic<bool>* abort = nullptr);

/// Copies a folder tree from the environment's side into a project folder;
/// target files are created new (an existing one fails the copy). A link in
/// the source fails with "unknown file type: none of file, dir, symlink". What
/// was copied before a failure stays.
[[nodiscard]] io::IoResult<void> copy_recursive(const io::DefaultEnvironmentIo& from, const std::filesystem::path& source,
                                                const io::ProjectRootIo& to, const std::filesystem::path& target);

/// Installs `package` into `target` (project-relative). Fails with "Aborted"
/// (interrupted) when `abort` is raised before it starts or once the archive
/// is fetched. A failed extraction removes `target`. When the extraction of a
/// cached archive fails and the archive itself is damaged (one cached before
/// downloads were checked), the archive and its side file are removed and the
/// install is tried once more from a fresh download; when that download fails,
/// the error is "The cached archive {path} of {}@{} was damaged and has been
/// removed; downloading it again failed" with the download's failure as cause.
[[nodiscard]] io::IoResult<void> install_package(const InstallerContext& context, const io::ProjectRootIo& project,
                                                 const std::filesystem::path& target,
                                                 const version::PackageInfo& package, const std::atomic<bool>& abort);

}  // namespace velmoth_vpm::environment
