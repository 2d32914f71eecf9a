/*
 * Installs an extension from a remote listing into the extensions folder of one Blender version,
 * removes it again, and lists what is installed there. An install claims its (version, id) pair,
 * finds the listing record, downloads the archive and checks its digest, unpacks it into a staging
 * folder, checks the manifest and only then renames the content into place. After that it copies
 * the result into a shared library, where a failure is logged and does not undo the install. A
 * caller that installs one extension into several versions can pass a shared archive: the first
 * install fills it and later ones skip the listing lookup and the download. The claims, held in a
 * process-wide set under a mutex, keep an install and a removal of the same pair from overlapping.
 */
#include <orvandel/commands/blender/extension_install.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/http/client.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/tree.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>

namespace orvandel::commands::blender {

namespace {
namespace extension_install_detail {

namespace fs = std::filesystem;
using orvandel::blender::blender_database_target;
using support::error::IoError;

// Marks a folder as an extension: an unpacked archive must hold this file, and the list of
// installed extensions skips folders without it.
constexpr std::string_view manifest_name = "blender_manifest.toml";
constexpr std::string_view sha256_prefix = "sha256:";

// Guards the set returned by busy_extensions(). It is locked only to add or erase a key, not while
// files are worked on, so claims on different pairs don't wait for each other.
std::mutex busy_mutex;
// The (version, id) pairs claimed now. Both parts belong to the key: the same id may be installed
// into two versions at once, which is why the library copy needs a lock of its own.
std::set<std::pair<std::string, std::string>>& busy_extensions() {
  static std::set<std::pair<std::string, std::string>> keys;
  return keys;
}

/// The claim of one (version, id) for an install or a removal.
class BusyExtension {
 public:
  // Claims the pair or fails at once; it does not wait for the holder. `emplace` tests and inserts
  // in one step under the lock, so of two simultaneous callers exactly one gets the claim.
  static std::expected<BusyExtension, CommandError> take(const std::string& version, const std::string& id) {
    std::lock_guard lock(busy_mutex);
    if (!busy_extensions().emplace(version, id).second) {
      return std::unexpected(CommandError::unrecoverable_message(
          fmt::format("{} is already being installed or removed in Blender {}", id, version)));
    }
    return BusyExtension(version, id);
  }
  // Moving out of an optional leaves it engaged, so the source is reset by hand. Without that, the
  // destructor of the moved-from object would erase the key while the new owner still relies on
  // it.
  BusyExtension(BusyExtension&& other) noexcept : key_(std::move(other.key_)) { other.key_.reset(); }
  BusyExtension(const BusyExtension&) = delete;
  BusyExtension& operator=(const BusyExtension&) = delete;
  BusyExtension& operator=(BusyExtension&&) = delete;
  // Releases the claim; an object that was moved from has no key and leaves the set alone.
  ~BusyExtension() {
    if (!key_) return;
    std::lock_guard lock(busy_mutex);
    busy_extensions().erase(*key_);
  }

 private:
  BusyExtension(std::string version, std::string id) : key_(std::pair{std::move(version), std::move(id)}) {}
  std::optional<std::pair<std::string, std::string>> key_;
};

// Looks at the name itself and not at what a link points to, so a dangling symbolic link counts as
// existing and gets cleared or moved aside like a folder. An lstat failure of any kind reads as
// absent.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// For clean-up on paths where a failure must not replace the real result. A missing path is fine.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// For removals the next step depends on, so the error is reported. A path that doesn't exist
// counts as removed.
std::expected<void, CommandError> remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return std::unexpected(CommandError::from_error(IoError::from_code(ec, "removing " + p.string())));
  return {};
}

// Used when the context brings no rename of its own. A rename works only within one file system,
// which is why staging and aside folders are made next to their target.
std::expected<void, IoError> system_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("renaming {} to {}", from.string(), to.string())));
  return {};
}

/// The split of a text into its lines at line feeds, a carriage return
/// before a line feed dropped.
template <class F>
void for_each_line(std::string_view text, F&& on_line) {
  // The last piece is passed on even without a line feed, so an empty text gives one empty line
  // and "a\r\nb\r" gives "a" and then "b\r". The callback returns false to stop early.
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!on_line(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

/// A regular file read whole, or nothing (missing, not a regular file, a
/// read error, larger than `limit`).
std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit) {
  // The descriptor belongs to this function from here on; `closer` closes it on every return
  // below.
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  std::string out;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(*fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    // Checked before appending, so `out` never grows past the limit; a file of exactly `limit`
    // bytes is still accepted. Counting the bytes read, rather than asking for the size first,
    // also covers a file that grows meanwhile.
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

/// The download file, written chunk by chunk.
class DownloadFile {
 public:
  // Closes the descriptor when a transfer is abandoned; after close() there is nothing left to do
  // here.
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::expected<void, IoError> open(const fs::path& path) {
    path_ = path;
    // An old file is emptied, but O_NOFOLLOW makes the open fail when the name is a symbolic link,
    // so the download can't be written through a link to some other file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return std::unexpected(IoError::from_errno(errno, "creating " + path.string()));
    return {};
  }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // Writes all of `bytes` or returns the error. The system may take only part of a buffer, so the
  // loop goes on with the rest; an interrupted call is repeated, and a write of zero bytes is an
  // error because it would otherwise loop forever.
  std::optional<IoError> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return IoError::from_errno(errno, "writing " + path_.string());
      if (n == 0) return IoError(support::error::ErrorKind::WriteZero, "failed to write whole buffer");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  // Call once, after a successful open(). Flushes to disk before closing, so a late write error
  // fails the install instead of going unnoticed.
  std::expected<void, IoError> close() {
    const int fd = fd_;
    // Cleared first, so that the destructor can't close the same number again on any of the
    // returns below.
    fd_ = -1;
    if (::fsync(fd) != 0) {
      // Saved because the close on the next line may overwrite errno.
      const int e = errno;
      ::close(fd);
      return std::unexpected(IoError::from_errno(e, "flushing " + path_.string()));
    }
    if (::close(fd) != 0) return std::unexpected(IoError::from_errno(errno, "closing " + path_.string()));
    return {};
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Sends the phases of one install, tied to one extension id. Without an app the events are
// skipped, and a failed send is ignored, so progress can't make an install fail.
class ProgressEvents {
 public:
  ProgressEvents(std::shared_ptr<shell::App> app, std::string id) : app_(std::move(app)), id_(std::move(id)) {}
  void send(std::string_view phase, std::uint64_t downloaded, std::uint64_t total) const {
    if (!app_) return;
    (void)records::emit_blender_extension_progress_event(
        *app_, {.extension_id = id_, .phase = std::string(phase), .downloaded = downloaded, .total = total});
  }

 private:
  std::shared_ptr<shell::App> app_;
  std::string id_;
};

// Compares two hexadecimal texts without regard to case: the listing may give its digest in upper
// case, while sha256_file_hex gives lower case.
bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

/// The record of `id` from the memory cache, fetched first (the lock held)
/// when the cache holds no fresh listing.
std::expected<BlenderExtension, CommandError> find_record(const ExtensionInstallContext& context,
                                                          const std::string& id) {
  // The lock stays held during the fetch, so callers that arrive together wait for one request
  // instead of each sending their own.
  return context.cache->with_lock(
      [&](std::optional<ExtensionsMemoryCache::Stored>& stored) -> std::expected<BlenderExtension, CommandError> {
        const auto& clock = context.cache->clock();
        if (!stored || !ExtensionsMemoryCache::is_fresh(stored->stored_at, clock.now())) {
          auto list = fetch_extensions(*context.client, context.service);
          // A failed fetch leaves `stored` as it was and fails the lookup; an outdated listing is
          // not used as a substitute.
          if (!list) return std::unexpected(std::move(list).error());
          stored = ExtensionsMemoryCache::Stored{clock.now(), std::move(*list)};
        }
        // Returns a copy, since the listing may be replaced once the lock is released.
        for (const BlenderExtension& record : stored->extensions) {
          if (record.id == id) return record;
        }
        return std::unexpected(CommandError::unrecoverable_message(fmt::format("Unknown extension: {}", id)));
      });
}

/// Downloads the record's archive to `download` with "downloading" events
/// and checks it against the listing's digest (a file that fails the check
/// is deleted).
std::expected<void, CommandError> download_checked(const ExtensionInstallContext& context,
                                                   const BlenderExtension& record, const fs::path& download,
                                                   const ProgressEvents& events) {
  support::log::info(blender_database_target, "Downloading Blender extension {} from {}", record.id,
                     record.archive_url);
  events.send("downloading", 0, 0);

  auto archive_url = support::url::Url::parse(record.archive_url);
  if (!archive_url) return std::unexpected(CommandError::unrecoverable_message("Invalid archive URL"));
  support::http::Request request{.url = std::move(*archive_url), .headers = {}};
  // Caps the body, so the server can't fill the disk whatever size it or the listing announces.
  request.max_body_size = max_extension_archive_size;
  // Only for display: it starts as the listing's size and is replaced by the response's content
  // length when there is one.
  std::uint64_t total = record.archive_size;
  // These two carry the reason out of the head callback, which can itself only return false to
  // stop the transfer.
  std::optional<std::string> refused_status;
  std::optional<support::error::IoError> file_error;
  DownloadFile file;
  ExtensionDownloadProgress progress;
  auto head = context.client->get_streaming(
      request,
      [&](const support::http::ResponseHead& h) {
        // Error pages are not archives: nothing is written for them.
        if (h.status < 200 || h.status > 299) {
          refused_status = h.status_text();
          return false;
        }
        if (auto length = h.content_length()) total = *length;
        if (auto opened = file.open(download); !opened) {
          file_error = opened.error();
          return false;
        }
        return true;
      },
      [&](std::string_view chunk) -> std::optional<support::error::IoError> {
        // Written before it is counted, so progress doesn't include bytes that failed to reach the
        // file.
        if (auto failed = file.write(chunk)) return failed;
        if (auto sent = progress.on_chunk(chunk.size())) events.send("downloading", *sent, total);
        return std::nullopt;
      });
  // Looked at before `head`, because a refusal by the callback has its precise reason here. A file
  // that couldn't be created is told apart in the same way below.
  if (refused_status) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Couldn't download {}: the server answered {}", record.id, *refused_status)));
  }
  if (file_error) return std::unexpected(CommandError::from_error(*file_error));
  if (!head) {
    const support::http::Error& failed = head.error();
    if (const auto& cause = failed.io_cause) return std::unexpected(CommandError::from_error(*cause));
    return std::unexpected(CommandError::from_error(failed.to_io_error()));
  }
  // Closed before hashing, so the digest below is taken from the finished file.
  if (auto closed = file.close(); !closed) return std::unexpected(CommandError::from_error(closed.error()));
  // The step-wise events usually stop short of the end; this one reports the exact final count.
  events.send("downloading", progress.downloaded(), total);

  auto digest = sha256_file_hex(download);
  if (!digest) return std::unexpected(std::move(digest).error());
  // Relies on the caller having run is_sha256_listing_hash: the text is then known to start with
  // the prefix, and `substr` would throw on one shorter than that.
  if (!same_hex(*digest, std::string_view(record.archive_hash).substr(sha256_prefix.size()))) {
    remove_quietly(download);
    return std::unexpected(CommandError::unrecoverable_message(
        "Downloaded archive failed its integrity check (sha256 mismatch). Try again."));
  }
  return {};
}

// The size is only shown in progress events, so a failure becomes 0 instead of an error.
std::uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

/// The downloaded archive's folder of content: the staging folder when it
/// holds the manifest itself, else its only entry when that is a folder.
std::optional<fs::path> extension_root(const fs::path& staging) {
  // Tested first, because an archive with its manifest at the top may hold many other entries
  // beside it.
  if (exists_no_follow(staging / std::string(manifest_name))) return staging;
  std::error_code ec;
  std::optional<fs::path> only;
  std::size_t count = 0;
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Stops at the second entry: with "foo/" and "readme.txt" side by side it isn't clear which
    // one is the extension, so there is no root.
    if (++count > 1) return std::nullopt;
    only = it->path();
  }
  if (ec || count != 1 || !only) return std::nullopt;
  struct stat st {};
  // lstat refuses a symbolic link even when it points to a folder; renaming it would install the
  // link and not the content.
  if (::lstat(only->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return only;
}

/// Puts `root` at `target`; an existing target is renamed aside first and
/// removed afterwards, or renamed back when the move fails.
std::expected<void, CommandError> swap_into_place(const RenameFolder& rename, const fs::path& root,
                                                  const fs::path& target, const fs::path& aside, bool replacing) {
  // `replacing` must be true exactly when `target` exists. A leftover `aside` from an interrupted
  // run has to go first, since renaming a folder onto a non-empty one fails.
  if (replacing) {
    if (exists_no_follow(aside)) {
      if (auto removed = remove_tree(aside); !removed) return removed;
    }
    if (auto moved = rename(target, aside); !moved) return std::unexpected(CommandError::from_error(moved.error()));
  }
  // Between the two renames there is nothing at `target`. If this one fails the old folder is
  // moved back; if that fails too, it stays at `aside` and the log says where.
  if (auto placed = rename(root, target); !placed) {
    if (replacing) {
      if (auto back = rename(aside, target); !back) {
        support::log::error(blender_database_target, "Couldn't put the previous {} back from {}: {}", target.string(),
                            aside.string(), back.error().to_string());
      }
    }
    return std::unexpected(CommandError::from_error(placed.error()));
  }
  // The new build is already in place, so a failure to delete the old one doesn't fail the call.
  if (replacing) remove_quietly(aside);
  return {};
}

/// The working files of one install, removed however it ends: the staging
/// folder always, the download unless the walk's shared archive holds it.
class WorkingFiles {
 public:
  // Keeps the pointer and reads it only on destruction, because the shared archive may be filled
  // after this object is made. `shared` must therefore outlive it, or be null.
  WorkingFiles(fs::path staging, fs::path download, const SharedExtensionArchive* shared)
      : staging_(std::move(staging)), download_(std::move(download)), shared_(shared) {}
  WorkingFiles(const WorkingFiles&) = delete;
  WorkingFiles& operator=(const WorkingFiles&) = delete;
  ~WorkingFiles() {
    remove_quietly(staging_);
    // The shared archive owns its file once its record is set, even if this install fails later,
    // so the next version can still use it. A download under a different path is deleted here.
    if (shared_ == nullptr || !shared_->record || shared_->file != download_) remove_quietly(download_);
  }

 private:
  fs::path staging_;
  fs::path download_;
  const SharedExtensionArchive* shared_;
};

/// One library mirror replaced at a time, so that two installs of one id
/// (into two versions) never work on the same names.
std::mutex mirror_mutex;

/// Replaces the library's copy of `id` with a copy of `installed`: copied
/// under a hidden name beside it and renamed in, the old copy kept when
/// anything fails (told in the log, the install itself stands).
void mirror_into_library(const ExtensionInstallContext& context, const RenameFolder& rename, std::string_view kind,
                         const fs::path& installed, const std::string& id) {
  const bool theme = kind == "theme";
  auto library = orvandel::blender::library_dir(kind);
  if (!library) {
    support::log::warn(blender_database_target, "Couldn't mirror {} into the library ({}): {}", id,
                       theme ? "BlenderThemes" : "BlenderAddons", library.error().to_string());
    return;
  }
  const fs::path mirror = *library / id;
  const fs::path fresh = *library / (".mirroring-" + id);
  // Held to the end of the function, so that the copy and the swap form one step for other
  // installs. The pair claims don't cover this, since they differ by version.
  std::lock_guard lock(mirror_mutex);
  // A copy left by an interrupted run would otherwise mix its files into the new one.
  remove_quietly(fresh);
  auto copied = context.copy ? context.copy(installed, fresh) : orvandel::blender::copy_dir_recursive(installed, fresh);
  if (!copied) {
    remove_quietly(fresh);
    support::log::warn(blender_database_target, "Couldn't mirror {} into the library ({}): {}", id, library->string(),
                       copied.error().to_string());
    return;
  }
  // The old library copy is touched only now, after the full copy succeeded; a failed copy leaves
  // it as it was.
  if (auto placed = swap_into_place(rename, fresh, mirror, *library / (".old-" + id), exists_no_follow(mirror));
      !placed) {
    remove_quietly(fresh);
    support::log::warn(blender_database_target, "Couldn't mirror {} into the library ({}): {}", id, library->string(),
                       placed.error().text());
  }
}

}  // namespace extension_install_detail
}  // namespace

namespace eid = extension_install_detail;

// Deletes the archive when the whole walk is over. A set `record` is the sign that `file` was
// filled in; otherwise there is nothing to remove.
SharedExtensionArchive::~SharedExtensionArchive() {
  if (record) eid::remove_quietly(file);
}

// Returns the running total once more than one step has come in since the last report. With a step
// of 100 and chunks of 60, the totals 60 and 180 give nothing, while 120 and 240 are reported.
std::optional<std::uint64_t> ExtensionDownloadProgress::on_chunk(std::uint64_t size) {
  downloaded_ += size;
  if (downloaded_ - sent_ <= extension_progress_step) return std::nullopt;
  sent_ = downloaded_;
  return downloaded_;
}

// A line-based search, not a TOML parser: it ignores tables and returns the first non-empty value
// of `key`, with its double quotes stripped. `version = "1.2.0"` gives 1.2.0.
std::optional<std::string> manifest_value(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  eid::for_each_line(text, [&](std::string_view line) {
    line = support::text::trim_start_white_space(line);
    // A longer key with the same beginning is ruled out by the next test: for "name", the line
    // `names = "x"` leaves `s = "x"`, which doesn't start with an equals sign.
    if (!line.starts_with(key)) return true;
    std::string_view rest = support::text::trim_start_white_space(line.substr(key.size()));
    if (!rest.starts_with('=')) return true;
    std::string_view value = support::text::trim_white_space(rest.substr(1));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    // An empty value doesn't end the search; a later line with the same key may still supply one.
    if (value.empty()) return true;
    found = std::string(value);
    return false;
  });
  return found;
}

// Stricter than manifest_value, as it decides whether the archive may be installed under this id.
// For the id foo, `id = "foo" # note` passes, while `id = "foo"x` and `id = foo` don't.
bool manifest_declares_id(std::string_view text, std::string_view id) {
  std::optional<bool> declares;
  eid::for_each_line(text, [&](std::string_view line) {
    line = support::text::trim_start_white_space(line);
    if (!line.starts_with("id")) return true;
    std::string_view value = support::text::trim_start_white_space(line.substr(2));
    if (!value.starts_with('=')) return true;
    // The first `id =` line decides: its value itself, a basic or a literal string, may be
    // followed only by blanks or a comment.
    value = support::text::trim_start_white_space(value.substr(1));
    // Set as soon as an `id =` line is found, so each early return below means no, and a later
    // matching line can't change the verdict.
    declares = false;
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return false;
    // Looks for the same quote character that opened the value. In `"foo"` the closing quote is at
    // 4, so the three characters from position 1 are compared. Escapes are not interpreted.
    const std::size_t close = value.find(value.front(), 1);
    if (close == std::string_view::npos || value.substr(1, close - 1) != id) return false;
    const std::string_view rest = support::text::trim_start_white_space(value.substr(close + 1));
    declares = rest.empty() || rest.starts_with('#');
    return false;
  });
  return declares.value_or(false);
}

// Accepts the prefix followed by exactly 64 hexadecimal digits in either case, 71 characters in
// all. download_checked cuts the prefix off without testing it again.
bool is_sha256_listing_hash(std::string_view hash) {
  if (!hash.starts_with(eid::sha256_prefix)) return false;
  const std::string_view digest = hash.substr(eid::sha256_prefix.size());
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Requires https and a host that is the service's own or a subdomain of it. An empty
// `service_host`, as when the service address couldn't be parsed, refuses every address.
std::expected<void, CommandError> check_archive_url(std::string_view url, std::string_view service_host) {
  auto parsed = support::url::Url::parse(url);
  if (!parsed) return std::unexpected(CommandError::unrecoverable_message("Invalid archive URL"));
  const std::string host = parsed->has_host() ? parsed->hostname() : std::string();
  // The dot test keeps out hosts that merely end in the same letters. For the service host
  // svc.test, cdn.svc.test has a dot at 12 - 8 - 1 = 3 and passes; mysvc.test has a "y" at 10 - 8
  // - 1 = 1 and fails. The size test keeps that index in range.
  const bool from_service = !service_host.empty() &&
                            (host == service_host ||
                             (host.size() > service_host.size() + 1 && std::string_view(host).ends_with(service_host) &&
                              host[host.size() - service_host.size() - 1] == '.'));
  if (parsed->scheme() != "https" || host.empty() || !from_service) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Archive URL must come from {}", service_host)));
  }
  return {};
}

std::expected<void, CommandError> install_extension(const ExtensionInstallContext& context,
                                                    std::string_view extension_id, std::string_view version_folder) {
  namespace fs = std::filesystem;
  using orvandel::blender::blender_database_target;
  // The folder name and the id become parts of paths below, so both are checked before any path is
  // built from them.
  auto clean = orvandel::blender::listed_or_safe_key(version_folder);
  if (!clean) return std::unexpected(std::move(clean).error());
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  if (!orvandel::blender::find_blender_exe(*versions / *clean)) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Blender {} isn't installed. Download it from the Blender Projects page first.", *clean)));
  }
  auto checked = orvandel::blender::validate_extension_id(extension_id);
  if (!checked) return std::unexpected(std::move(checked).error());
  const std::string id = std::move(*checked);
  // Taken before any file is touched and held until the return. Uses the cleaned name, as the
  // removal does, so both claim the same key.
  auto busy = eid::BusyExtension::take(*clean, id);
  if (!busy) return std::unexpected(std::move(busy).error());

  SharedExtensionArchive* const shared = context.shared;
  // Reuse needs the same id; a shared archive filled for another extension is left alone and this
  // install downloads its own.
  const bool reuse = shared != nullptr && shared->record && shared->record->id == id;
  // A client is needed only for the listing and the download, so an install from the shared
  // archive works without one.
  if (!reuse && !context.client) return std::unexpected(CommandError::unrecoverable_message("No HTTP client"));
  auto found = reuse ? std::expected<BlenderExtension, CommandError>(*shared->record) : eid::find_record(context, id);
  if (!found) return std::unexpected(std::move(found).error());
  const BlenderExtension record = std::move(*found);
  auto service_url = support::url::Url::parse(context.service);
  const std::string service_host = service_url ? service_url->hostname() : std::string();
  // Checked for a reused record as well, so both ways into the install meet the same conditions.
  if (auto url_ok = check_archive_url(record.archive_url, service_host); !url_ok) return url_ok;
  // Add-on code runs inside Blender once enabled: nothing is installed
  // without a digest to check it against.
  if (!is_sha256_listing_hash(record.archive_hash)) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("{} has no sha256 checksum in the listing; not installed", id)));
  }

  auto repository = orvandel::blender::user_default_extensions_dir(*clean);
  if (!repository) return std::unexpected(CommandError::from_error(repository.error()));
  const fs::path& r = *repository;
  {
    std::error_code ec;
    fs::create_directories(r, ec);
    if (ec)
      return std::unexpected(
          CommandError::from_error(support::error::IoError::from_code(ec, "creating " + r.string())));
  }
  // Both lie inside the repository folder, so the final rename stays on one file system. The
  // leading dot keeps them out of installed_extensions while the work is going on.
  const fs::path staging = r / (".staging-" + id);
  const fs::path download = r / (".download-" + id + ".zip");
  // Left by an interrupted install. It must be gone before unpacking, or its old files would end
  // up in the new version; if it can't be removed the install stops.
  if (eid::exists_no_follow(staging)) {
    if (auto removed = eid::remove_tree(staging); !removed) return removed;
  }
  {
    std::error_code ignored;
    fs::remove(download, ignored);
  }
  // Declared after `busy` and so destroyed before it: the working files are deleted while the
  // claim still holds, and a following install of the same pair can't lose its new files to this
  // clean-up.
  const eid::WorkingFiles working(staging, download, shared);

  const eid::ProgressEvents events(context.app, id);
  // The archive the walk already checked is unpacked as it is.
  const fs::path archive = reuse ? shared->file : download;
  if (reuse) {
    // Sends the start and the end of a download that doesn't take place, so listeners see the same
    // phases as for a real one.
    events.send("downloading", 0, 0);
    events.send("downloading", shared->size, shared->size);
  } else {
    if (auto fetched = eid::download_checked(context, record, download, events); !fetched) return fetched;
    // Filled only after the digest check passed, so later installs don't repeat it. The first
    // archive stays for the whole walk; a filled entry isn't overwritten.
    if (shared != nullptr && !shared->record) {
      shared->record = record;
      shared->file = download;
      shared->size = eid::file_size_or_zero(download);
    }
  }
  const bool keep_archive = shared != nullptr && shared->record && shared->file == archive;

  support::log::info(blender_database_target, "Extracting Blender extension {}", id);
  events.send("extracting", 0, 0);
  // The lambda captures local variables by reference, which holds because join() waits for it
  // here. Two failures can come back: the outer one from the task itself, the inner one from
  // unpacking.
  auto extracted = context.blocking->spawn([&] { return utils::extract_zip_to_folder(archive, staging); }).join();
  if (!extracted) return std::unexpected(CommandError::from_error(extracted.error().to_io_error()));
  if (!*extracted) return std::unexpected(std::move(*extracted).error());
  // Frees the disk space before the remaining steps; a shared archive is kept for the next
  // version.
  if (!keep_archive) eid::remove_quietly(download);

  const std::optional<fs::path> root = eid::extension_root(staging);
  struct stat st {};
  if (!root || ::stat((*root / std::string(eid::manifest_name)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    eid::remove_quietly(staging);
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("{} archive has no blender_manifest.toml", id)));
  }
  // The last check before the installed copy is touched: up to here every failure leaves an
  // existing install as it was.
  const auto manifest = eid::read_small_file(*root / std::string(eid::manifest_name), max_manifest_size);
  if (!manifest || !manifest_declares_id(*manifest, id)) {
    eid::remove_quietly(staging);
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("{} manifest doesn't declare id = \"{}\"", id, id)));
  }
  events.send("installing", 0, 0);

  const fs::path target = r / id;
  // Read before the swap, as afterwards the target exists either way; it also decides between
  // "Updated" and "Installed" in the activity log.
  const bool replacing = eid::exists_no_follow(target);
  const RenameFolder& rename = context.rename ? context.rename : RenameFolder(eid::system_rename);
  if (auto placed = eid::swap_into_place(rename, *root, target, r / (".old-" + id), replacing); !placed) {
    return placed;
  }
  // When the content lay in a subfolder, the staging folder is still there, holding what was left
  // of it; when staging itself was renamed, there is nothing to remove.
  eid::remove_quietly(staging);

  const bool theme = record.kind == "theme";
  // Copies from the installed folder, so it must come after the swap. It returns no error, and
  // "done" is sent whether or not the library copy worked.
  eid::mirror_into_library(context, rename, record.kind, target, id);
  events.send("done", 1, 1);
  support::log::info(blender_database_target, "Blender extension {} installed into Blender {} and the {} library", id,
                     *clean, theme ? "BlenderThemes" : "BlenderAddons");
  const std::string_view label = theme ? "theme" : "add-on";
  project_logs::append_auto_activity(*context.blocking, context.environment_root, version_folder,
                                     replacing ? "addon_update" : "addon_add",
                                     fmt::format("{} {} {}", replacing ? "Updated" : "Installed", label, record.name));
  return {};
}

// Removes the extension from both places it may lie in within this version. Finding it in neither
// is a success, so the call can be repeated.
std::expected<void, CommandError> uninstall_extension(std::string_view extension_id, std::string_view version_folder,
                                                      const RemoveTree& remove) {
  namespace fs = std::filesystem;
  auto clean = orvandel::blender::listed_or_safe_key(version_folder);
  if (!clean) return std::unexpected(std::move(clean).error());
  auto checked = orvandel::blender::validate_extension_id(extension_id);
  if (!checked) return std::unexpected(std::move(checked).error());
  const std::string id = std::move(*checked);
  // Makes a removal fail while an install of the same pair runs, and the other way round, so no
  // folder disappears in the middle of a swap.
  auto busy = eid::BusyExtension::take(*clean, id);
  if (!busy) return std::unexpected(std::move(busy).error());
  auto extensions = orvandel::blender::version_extensions_dir(*clean);
  if (!extensions) return std::unexpected(CommandError::from_error(extensions.error()));
  // The two layouts are handled in turn. An error in the first ends the call before the second is
  // tried.
  for (const fs::path& folder : {*extensions / "user_default" / id, *extensions / ".user" / "user_default" / id}) {
    if (!eid::exists_no_follow(folder)) continue;
    if (remove) {
      if (auto removed = remove(folder); !removed) return std::unexpected(CommandError::from_error(removed.error()));
    } else if (auto removed = eid::remove_tree(folder); !removed) {
      return removed;
    }
  }
  support::log::info(orvandel::blender::blender_database_target, "Removed Blender extension {} from Blender {}", id,
                     *clean);
  return {};
}

// Returns sorted folder names. A repository folder that is missing or can't be resolved gives an
// empty list; only a bad version name is an error.
std::expected<std::vector<std::string>, CommandError> installed_extensions(std::string_view version_folder) {
  namespace fs = std::filesystem;
  auto clean = orvandel::blender::listed_or_safe_key(version_folder);
  if (!clean) return std::unexpected(std::move(clean).error());
  std::vector<std::string> names;
  auto folder = orvandel::blender::user_default_extensions_dir(*clean);
  if (!folder) return names;
  std::error_code ec;
  // The error_code forms keep the walk from throwing. A read error ends it, and the names found so
  // far are returned.
  for (fs::directory_iterator it(*folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = orvandel::blender::name_text(it->path().filename());
    // Also hides the staging, download and aside entries of an install in progress, which all
    // start with a dot.
    if (name.starts_with('.') || name.starts_with('_')) continue;
    struct stat st {};
    const fs::path manifest = it->path() / std::string(eid::manifest_name);
    if (::stat(manifest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(std::move(name));
  }
  // Directory order isn't specified, so sorting makes the result stable between calls.
  std::sort(names.begin(), names.end());
  return names;
}

// `blocking` is captured by reference, so the pool must outlive the dispatcher's use of these
// commands; `remove` is copied into the handler and may be empty.
void define_extension_install_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RemoveTree remove) {
  (void)dispatcher.define("blender_extensions_remove", [&blocking, remove](Invocation& in) -> CommandResult {
    auto id = in.args.required_string("extensionId");
    if (!id) return std::unexpected(std::move(id.error()));
    auto version = in.args.required_string("versionFolder");
    if (!version) return std::unexpected(std::move(version.error()));
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    if (auto removed = uninstall_extension(*id, *version, remove); !removed) {
      return std::unexpected(std::move(removed).error());
    }
    // Reached only after the version's copy is gone; a failed removal returns above and leaves the
    // library copy and the activity log untouched.
    orvandel::blender::remove_library_item(*id);
    project_logs::append_auto_activity(blocking, (*io)->root(), *version, "addon_remove",
                                       fmt::format("Removed add-on/theme {}", *id));
    return support::json::Value();
  });
  (void)dispatcher.define("blender_extensions_installed", [](Invocation& in) -> CommandResult {
    auto version = in.args.required_string("versionFolder");
    if (!version) return std::unexpected(std::move(version.error()));
    auto names = installed_extensions(*version);
    if (!names) return std::unexpected(std::move(names).error());
    support::json::Array out;
    out.reserve(names->size());
    for (std::string& name : *names) out.emplace_back(std::move(name));
    return support::json::Value(std::move(out));
  });
}

}  // namespace orvandel::commands::blender
