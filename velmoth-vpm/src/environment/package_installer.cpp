/*
 * Installs one package into a project, either by copying a user's local folder or by extracting an
 * archive from the cache or a fresh download. For a remote package, install_package asks
 * fetch_package_zip for an open file, which comes from the cache if its digest matches and
 * otherwise from a download that is hashed, checked as a ZIP and only then renamed into the cache.
 * The extraction reads that same open file. The caller's abort flag is polled between the steps
 * and for each downloaded chunk.
 */
#include <velmoth_vpm/environment/package_installer.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <support/log/log.hpp>
#include <support/url/url.hpp>
#include <support/zip/archive.hpp>
#include <velmoth_vpm/io/quiet_remove.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

namespace velmoth_vpm::environment {

namespace {

using support::error::ErrorKind;
using support::error::IoError;
using Digest = std::array<unsigned char, 32>;

constexpr std::string_view package_installer_target = "velmoth_vpm::environment::package_installer";
constexpr std::size_t kBufferSize = 8192;

// The Interrupted kind matters: fetch_package_zip looks for it to hand a cancellation back
// unwrapped instead of as a client failure.
IoError aborted() { return IoError(ErrorKind::Interrupted, "Aborted"); }

// Accepts both letter cases and gives -1 for anything else, which decode_hex tests before
// combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly 64 hex digits, two per byte with the high one first: "1f" gives 1 * 16 + 15 = 31.
// Surrounding spaces or a shorter text give none.
std::optional<Digest> decode_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Digest out{};
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

// The inverse of decode_hex, always in lower case: byte 31 gives 31 >> 4 = 1 and 31 & 15 = 15,
// hence "1f".
std::string encode_hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

/// SHA-256 over bytes fed in pieces.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  // The object owns its OpenSSL context; a copy would free the same context a second time.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  void update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
  // Call it once, after the last update: finalizing ends the hash, and the context is not set up
  // again for more data.
  Digest finish() {
    Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &len);
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

/// The cached archive when its side file vouches for it; none on any doubt.
std::optional<io::File> cached_archive(const io::DefaultEnvironmentIo& io, const PackageArchivePaths& paths,
                                       const std::optional<Digest>& published) {
  auto archive = io.open(paths.archive);
  if (!archive) return std::nullopt;
  auto side = io.open(paths.side_file);
  if (!side) return std::nullopt;
  // Only the first 64 characters of the side file count; the space and file name that
  // fetch_package_zip writes after them are ignored.
  std::array<char, 64> head{};
  std::size_t got = 0;
  // One read may deliver fewer bytes than asked for, so the loop continues until the digest is
  // full. A file that ends earlier counts as no cache.
  while (got < head.size()) {
    auto n = side->read(std::span(head).subspan(got));
    if (!n || *n == 0) return std::nullopt;
    got += *n;
  }
  const auto recorded = decode_hex(std::string_view(head.data(), head.size()));
  if (!recorded) return std::nullopt;
  // The listing may now publish another digest for the same version. The cached file is then
  // passed over even if it agrees with its own side file.
  if (published && *published != *recorded) return std::nullopt;
  Sha256 sha;
  std::array<char, kBufferSize> buffer{};
  for (;;) {
    auto n = archive->read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    sha.update(std::string_view(buffer.data(), *n));
  }
  if (sha.finish() != *recorded) return std::nullopt;
  // Hashing left the read position at the end, so it is set back for the caller.
  if (!archive->seek(io::SeekFrom::Start, 0)) return std::nullopt;
  return std::move(*archive);
}

/// Reads every file entry of the archive at `fd` through the ZIP reader,
/// which checks the central directory against the file's size and each
/// entry's data against its stated CRC-32 and size, so that an archive that
/// passes extracts without a reader failure. Stated sizes beyond what
/// extraction accepts are refused before any data is decoded, so a Deflate
/// bomb costs no time here either.
io::IoResult<void> check_archive(int fd) {
  auto source = support::zip::RandomAccessSource::from_fd(fd);
  if (!source) return std::unexpected(source.error());
  auto archive = support::zip::ZipArchive::open(std::move(*source));
  if (!archive) return std::unexpected(archive.error());
  const utils::ExtractLimits limits;
  const std::uint64_t size = archive->source().size;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The limit is the larger of the floor and size times max_expansion. If the floor were 1000 and
  // the factor 10, a 50-byte archive would be allowed 1000 and a 200-byte one 2000. The division
  // beforehand detects a product that would overflow and uses the largest value instead.
  const std::uint64_t allowed =
      size > kMax / limits.max_expansion ? kMax : std::max(limits.floor, size * limits.max_expansion);
  std::uint64_t stated = 0;
  for (const auto& entry : archive->entries()) {
    if (entry.is_dir()) continue;
    // The sum stops at the maximum instead of wrapping round, since a wrapped total would look
    // small and pass the limit.
    stated = entry.uncompressed_size > kMax - stated ? kMax : stated + entry.uncompressed_size;
    if (stated > allowed) {
      return std::unexpected(IoError(
          ErrorKind::InvalidData,
          fmt::format("its files would take more than {} times its size of {} bytes", limits.max_expansion, size)));
    }
  }
  // The decoded bytes are thrown away; reading each entry to its end is what makes the reader
  // verify it.
  std::vector<std::byte> buffer(64 * 1024);
  for (const auto& entry : archive->entries()) {
    if (entry.is_dir()) continue;
    auto reader = archive->open_entry(entry.index);
    if (!reader) return std::unexpected(reader.error());
    for (;;) {
      auto n = reader->read(buffer);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
    }
  }
  return {};
}

/// Removes the temporary download unless it was put in place.
struct TempDownload {
  // An empty path means there is nothing to remove.
  std::filesystem::path path;
  bool keep = false;
  // Runs on every return from fetch_package_zip once the guard exists, so the error paths there
  // need no cleanup of their own.
  ~TempDownload() {
    if (!keep && !path.empty()) io::remove_temp_file_quietly(path);
  }
};

}  // namespace

// All paths are relative to the environment root. Package "a.b" in version 1.2.0 gives the folder
// Repos/a.b, the archive velmoth-a.b-1.2.0.zip and the same name plus ".sha256". These names must
// keep fitting is_package_cache_file_name, or clear_package_cache would leave the files behind.
PackageArchivePaths package_archive_paths(const version::PackageManifest& manifest) {
  PackageArchivePaths paths;
  paths.file_name = fmt::format("velmoth-{}-{}.zip", manifest.name, manifest.version.to_string());
  paths.folder = std::filesystem::path("Repos") / manifest.name;
  paths.archive = paths.folder / paths.file_name;
  paths.side_file = paths.folder / (paths.file_name + ".sha256");
  return paths;
}

// None means there is no digest to compare with, whether the manifest has none or its text does
// not decode.
std::optional<Digest> published_digest(const version::PackageManifest& manifest) {
  if (!manifest.zip_sha_256) return std::nullopt;
  return decode_hex(*manifest.zip_sha_256);
}

namespace {

/// An archive handed out by `fetch_package_zip`, and whether it came from the
/// cache (else it was just downloaded and checked).
struct FetchedArchive {
  io::File file;
  // Decides whether install_package may blame the archive and try again after a failed extraction.
  bool cached = false;
};

io::IoResult<FetchedArchive> fetch_package_zip(const support::http::Client* http, const io::DefaultEnvironmentIo& io,
                                               const repository::LocalCachedRepository& repository,
                                               const version::PackageManifest& manifest,
                                               const std::atomic<bool>* abort) {
  const auto paths = package_archive_paths(manifest);
  const auto published = published_digest(manifest);
  // The cache is consulted before the URL and the client are looked at, so a cached package
  // installs offline and without a URL.
  if (auto cached = cached_archive(io, paths, published)) {
    support::log::debug(package_installer_target, "using cache for {}@{}", manifest.name, manifest.version);
    return FetchedArchive{std::move(*cached), true};
  }

  if (auto made = io.create_dir_all(paths.folder); !made) return std::unexpected(made.error());

  // Repository headers first; a package header of exactly the same name
  // takes that header's place.
  support::http::HeaderList headers;
  for (const auto& [name, value] : repository.headers) headers.emplace_back(name, value);
  for (const auto& [name, value] : manifest.headers) {
    // Names are compared with their case: after a repository header "Token", a package header
    // "Token" replaces the value, while "token" is added as a second header.
    auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
    if (same != headers.end()) {
      same->second = value;
    } else {
      headers.emplace_back(name, value);
    }
  }

  if (!manifest.url) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "URL field of the package.json in the repository empty"));
  }
  // A null client stands for offline mode, and by now the cache had nothing usable.
  if (http == nullptr) return std::unexpected(IoError(ErrorKind::NotFound, "Offline mode"));

  // The body goes to a temporary name, so a download that breaks off never appears under the
  // archive's name.
  auto temp = io::create_temp_file(io.resolve(paths.archive));
  if (!temp) return std::unexpected(temp.error());
  TempDownload guard{temp->path};

  support::log::debug(package_installer_target, "Download started for {}",
                      support::url::loggable_address(*manifest.url));
  Sha256 sha;
  std::optional<IoError> write_error;
  auto head = http->get_streaming(
      support::http::Request{*manifest.url, std::move(headers)},
      [](const support::http::ResponseHead& h) { return !(h.status >= 400 && h.status <= 599); },
      [&](std::string_view chunk) -> std::optional<IoError> {
        // Polled once per chunk, so a cancellation takes effect when the next piece of data
        // arrives.
        if (abort != nullptr && abort->load()) return aborted();
        if (auto written = temp->file.write_all(chunk); !written) {
          write_error = written.error();
          return write_error;
        }
        sha.update(chunk);
        return std::nullopt;
      });
  // Looked at before the client's result, so that a failure to write to disk is reported as itself
  // and not as a request that failed.
  if (write_error) return std::unexpected(*write_error);
  if (!head) {
    // An abort raised in the chunk callback comes back as the cause of a client error; it is
    // unpacked so that callers still see Interrupted.
    if (head.error().io_cause && head.error().io_cause->kind == ErrorKind::Interrupted) {
      return std::unexpected(*head.error().io_cause);
    }
    return std::unexpected(head.error().to_io_error());
  }
  // The head callback turns down statuses 400 to 599; a head that still carries such a status
  // becomes an error here, before the hash is used.
  if (auto status = head->error_for_status(); !status) return std::unexpected(status.error().to_io_error());
  support::log::debug(package_installer_target, "finished downloading {}",
                      support::url::loggable_address(*manifest.url));

  const Digest digest = sha.finish();
  // Compared while the file still has its temporary name, so on a mismatch the guard deletes it
  // and the cache stays as it was.
  if (published && *published != digest) {
    return std::unexpected(IoError(
        ErrorKind::InvalidData,
        fmt::format("Downloaded file for {}@{} has an unexpected SHA256 hash. This may be the repository owner's "
                    "fault, or the repository or package may be compromised.",
                    manifest.name, manifest.version)));
  }
  // Must come before the check, which reads through the raw descriptor and would not see bytes
  // still held back by the file object.
  if (auto flushed = temp->file.flush(); !flushed) return std::unexpected(flushed.error());
  // Most listings publish no digest, and a digest only says that the server
  // sent what its owner meant: a truncated or damaged archive must not go
  // into the cache, where every later install would reuse it.
  if (auto checked = check_archive(temp->file.native_handle()); !checked) {
    return std::unexpected(checked.error().context(
        fmt::format("Downloaded file for {}@{} is not a readable ZIP archive, so it was not kept in the cache as {}",
                    manifest.name, manifest.version, io.resolve(paths.archive).string())));
  }
  if (auto moved = io::rename(temp->path, io.resolve(paths.archive)); !moved) return std::unexpected(moved.error());
  // After the rename the temporary name is gone, so the guard has nothing left to remove.
  guard.keep = true;
  // The open file is the checked download whatever later renames do to the
  // name; a side file written after the archive at worst sends the next
  // install to download again.
  if (auto side = io.write_atomically(paths.side_file, encode_hex(digest) + " " + paths.file_name + "\n"); !side) {
    return std::unexpected(side.error());
  }
  // Writing left the position at the end; the caller gets the file from its first byte, as with a
  // cached one.
  if (auto seeked = temp->file.seek(io::SeekFrom::Start, 0); !seeked) return std::unexpected(seeked.error());
  return FetchedArchive{std::move(temp->file), false};
}

// Builds a new ZIP reader from the descriptor on every call, so it works the same for the first
// attempt and for the retry.
io::IoResult<void> extract_archive(const InstallerContext& context, const io::ProjectRootIo& project,
                                   const std::filesystem::path& target, const io::File& file) {
  auto source = support::zip::RandomAccessSource::from_fd(file.native_handle());
  if (!source) return std::unexpected(source.error());
  auto archive = support::zip::ZipArchive::open(std::move(*source));
  if (!archive) return std::unexpected(archive.error());
  return utils::extract_zip(*archive, project, target, context.pool, context.extract_workers);
}

}  // namespace

// Same fetch as an install, but without telling the caller whether the file came from the cache.
io::IoResult<io::File> download_package_zip(const support::http::Client* http, const io::DefaultEnvironmentIo& io,
                                            const repository::LocalCachedRepository& repository,
                                            const version::PackageManifest& manifest,
                                            const std::atomic<bool>* abort) {
  auto fetched = fetch_package_zip(http, io, repository, manifest, abort);
  if (!fetched) return std::unexpected(std::move(fetched).error());
  return std::move(fetched->file);
}

io::IoResult<void> copy_recursive(const io::DefaultEnvironmentIo& from, const std::filesystem::path& source,
                                  const io::ProjectRootIo& to, const std::filesystem::path& target) {
  // Folders wait in a queue of source and target pairs, so deep trees need no recursion. Copying
  // "p" to "q" with a subfolder "s" queues (p, q) first and then (p/s, q/s), and each target
  // folder is created before its files.
  std::deque<std::pair<std::filesystem::path, std::filesystem::path>> queue{{source, target}};
  std::vector<char> buffer(64 * 1024);
  while (!queue.empty()) {
    // The pair is moved into locals first, because pop_front destroys the element.
    auto [src, dst] = std::move(queue.front());
    queue.pop_front();
    auto listing = from.read_dir(src);
    if (!listing) return std::unexpected(listing.error());
    if (auto made = to.create_dir_all(dst); !made) return made;
    for (;;) {
      auto entry = listing->next();
      if (!entry) return std::unexpected(entry.error());
      if (!*entry) break;
      auto type = (*entry)->file_type();
      if (!type) return std::unexpected(type.error());
      const auto& name = (*entry)->file_name();
      if (type->is_dir) {
        queue.emplace_back(src / name, dst / name);
        continue;
      }
      // An entry that is neither folder nor regular file ends the copy with an error instead of
      // being left out silently.
      if (!type->is_file) {
        return std::unexpected(IoError(ErrorKind::Other, "unknown file type: none of file, dir, symlink"));
      }
      auto in = from.open(src / name);
      if (!in) return std::unexpected(in.error());
      auto out = to.create_new(dst / name);
      if (!out) return std::unexpected(out.error());
      for (;;) {
        auto n = in->read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (auto written = out->write_all(std::string_view(buffer.data(), *n)); !written) return written;
      }
      // Closed explicitly so that an error reported only on closing still fails the copy.
      if (auto closed = out->close(); !closed) return closed;
    }
  }
  return {};
}

io::IoResult<void> install_package(const InstallerContext& context, const io::ProjectRootIo& project,
                                   const std::filesystem::path& target, const version::PackageInfo& package,
                                   const std::atomic<bool>& abort) {
  // Checked before anything is touched. The copy of a local package does not look at the flag
  // again.
  if (abort.load()) return std::unexpected(aborted());
  const auto& manifest = package.manifest();
  support::log::debug(package_installer_target, "extracting package {} to {}", manifest.name, target.string());

  if (const auto* local = std::get_if<version::PackageInfo::Local>(&package.source)) {
    return copy_recursive(*context.io, *local->folder, project, target);
  }
  const auto& remote = std::get<version::PackageInfo::Remote>(package.source);
  auto fetched = fetch_package_zip(context.http, *context.io, *remote.repository, manifest, &abort);
  if (!fetched) return std::unexpected(fetched.error());
  // A cached archive is returned without polling the flag, so it is tested here before files are
  // written into the project.
  if (abort.load()) return std::unexpected(aborted());

  support::log::debug(package_installer_target, "Extracting zip file for {}@{}", manifest.name, manifest.version);
  auto extracted = extract_archive(context, project, target, fetched->file);
  // Only a cached archive is suspected: a fresh download has just passed check_archive, so its
  // failure is returned without another attempt.
  if (!extracted && fetched->cached) {
    // An archive cached by an older version of the program may be damaged
    // while its side file vouches for it. When the archive itself is at
    // fault, it goes, and the install is tried once more from a download.
    if (auto damage = check_archive(fetched->file.native_handle()); !damage) {
      // The target folder is removed along with both cache files, so the second extraction does
      // not meet leftovers of the first, and the next fetch finds no cache entry to reuse.
      const auto paths = package_archive_paths(manifest);
      const std::string cache_file = context.io->resolve(paths.archive).string();
      support::log::warn(package_installer_target, "The cached archive {} of {}@{} is damaged and is downloaded again: {}",
                         cache_file, manifest.name, manifest.version, damage.error());
      (void)project.remove_dir_all(target);
      (void)context.io->remove_file(paths.archive);
      (void)context.io->remove_file(paths.side_file);
      fetched = fetch_package_zip(context.http, *context.io, *remote.repository, manifest, &abort);
      if (!fetched) {
        return std::unexpected(fetched.error().context(
            fmt::format("The cached archive {} of {}@{} was damaged and has been removed; downloading it again failed",
                        cache_file, manifest.name, manifest.version)));
      }
      if (abort.load()) return std::unexpected(aborted());
      // There is no third attempt: this result replaces the first, and a failure falls through to
      // the common cleanup.
      extracted = extract_archive(context, project, target, fetched->file);
    }
  }
  // Reached after either attempt. The partly written target is removed, and the extraction error
  // is returned even if that removal fails.
  if (!extracted) {
    support::log::debug(package_installer_target, "Error occurred while extracting zip file for {}@{}: {}", manifest.name,
                        manifest.version, extracted.error());
    (void)project.remove_dir_all(target);
    return extracted;
  }
  support::log::debug(package_installer_target, "Extracted zip file for {}@{}", manifest.name, manifest.version);
  return {};
}

}  // namespace velmoth_vpm::environment
