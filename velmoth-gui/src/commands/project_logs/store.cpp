/*
 * Finds, reads, appends to and renames log folders whose names carry a digest of a path text.
 * Functions that take a pool do their file work in blocking jobs, while the helpers ending in
 * `_now` touch the disk directly and are called from such jobs. A change takes the log's
 * in-process lock, then the lock across processes, and only then looks the folder up, since a name
 * found earlier may be stale. The in-process locks are shared slots in a registry, and the last
 * user of a slot removes its entry. A lookup can itself change the disk, by moving an older single
 * file into a folder.
 */
#include <orvandel/commands/project_logs/store.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <support/error/error.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/shell/app.hpp>
#include <orvandel/shell/app_handles.hpp>

namespace orvandel::commands::project_logs {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
using support::error::IoError;
using io::IoResult;

namespace {

constexpr std::size_t kShortIdLength = 8;
constexpr std::size_t kMaxUnreadableEntries = 20;
constexpr std::size_t kDisplayNameLength = 60;
constexpr std::size_t kStoreReadBufferSize = 8192;
constexpr std::string_view kSingleFileExtension = ".ndjson";

IoError failure(int err, std::string context) { return io::os_error(err).context(std::move(context)); }

// ---- moving without replacing ----

// Renames `from` to `to` unless something is at `to` already. File systems
// without the no-replace flag get a look first (a race may still replace an
// entry that appears in between).
IoResult<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  // With the flag, the kernel checks for the target and renames in one step, so nothing can appear
  // in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  // EINVAL is the answer of a file system that lacks the flag, ENOSYS that of a kernel without the
  // call. Other errors, EEXIST among them, are real outcomes and go to the caller.
  if (err != EINVAL && err != ENOSYS) return std::unexpected(io::os_error(err));
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(io::os_error(EEXIST));
  return io::rename(from, to);
}

// Uses lstat, so a symbolic link counts as an entry even when its target is gone. A path that
// cannot be examined counts as absent.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// ---- lookup ----

// A single-file log becomes the log file of the folder named after its stem.
std::optional<fs::path> move_into_folder(const fs::path& base, std::string_view name) {
  // The name must end with the extension, which both tests in the lookup ensure; otherwise the
  // subtraction could wrap. "Old-3f2a9c01.ndjson" has 19 characters, and dropping 7 leaves
  // "Old-3f2a9c01".
  const fs::path folder = base / std::string(name.substr(0, name.size() - kSingleFileExtension.size()));
  if (!io::create_dir_all(folder)) return std::nullopt;
  const fs::path target = folder / log_file_name;
  if (rename_no_replace(base / std::string(name), target)) return folder;
  // The folder already has a log (or another lookup moved this one first):
  // the file stays, and the folder is the log.
  if (entry_exists(target)) return folder;
  return std::nullopt;
}

// Scans the base folder and takes the first match in listing order, so when several entries fit,
// that order decides. With a short identifier of 3f2a9c01, "My Project-3f2a9c01" matches by its
// suffix; a folder named by the full identifier has no dash before those digits and needs its own
// comparison.
std::optional<fs::path> find_log_folder_now(const fs::path& root, std::string_view path_text) {
  const std::string id = log_folder_id(path_text);
  const std::string folder_suffix = fmt::format("-{}", std::string_view(id).substr(0, kShortIdLength));
  const std::string file_suffix = folder_suffix + std::string(kSingleFileExtension);
  const std::string file_name = id + std::string(kSingleFileExtension);
  const fs::path base = logs_base_folder(root);

  auto listing = io::read_dir(base);
  if (!listing) return std::nullopt;
  std::size_t unreadable = 0;
  for (;;) {
    auto entry = listing->next();
    if (!entry) {
      // The count is tested before it grows, so 20 unreadable entries are skipped and the 21st
      // ends the lookup with none. The limit keeps a listing that fails on every step from looping
      // forever.
      if (unreadable == kMaxUnreadableEntries) return std::nullopt;
      ++unreadable;
      continue;
    }
    if (!*entry) return std::nullopt;
    const std::string& name = (*entry)->file_name().native();
    if (!support::text::is_valid_utf8(name)) continue;
    // As listed, links not followed: a link to a folder is not a folder.
    auto type = (*entry)->file_type();
    // A folder is judged here only, so one whose name ends in the file extension is never taken
    // for a single-file log. An entry whose type cannot be read goes on to the file name test
    // below.
    if (type && type->is_dir) {
      if (name.ends_with(folder_suffix) || name == id) return base / name;
      continue;
    }
    if (name.ends_with(file_suffix) || name == file_name) return move_into_folder(base, name);
  }
}

fs::path log_file_path_now(const fs::path& root, std::string_view path_text) {
  if (auto folder = find_log_folder_now(root, path_text)) return *folder / log_file_name;
  return logs_base_folder(root) / log_folder_id(path_text) / log_file_name;
}

// ---- reading ----

std::vector<LogLine> read_lines_now(const fs::path& file) {
  std::vector<LogLine> lines;
  auto opened = io::open(file);
  if (!opened) return lines;
  // False ends the reading.
  auto take = [&](std::string_view line) {
    if (!support::text::is_valid_utf8(line)) return false;
    if (auto parsed = LogLine::deserialize(line)) lines.push_back(std::move(*parsed));
    return true;
  };
  std::array<char, kStoreReadBufferSize> buffer{};
  // Holds the bytes after the last line feed seen, so a line may span several reads: one of 10000
  // bytes stays here after the first 8192 until the rest arrives. Checking UTF-8 on whole lines
  // also means that a character split between two reads is not mistaken for a broken one.
  std::string pending;
  for (;;) {
    auto n = opened->read(buffer);
    // Keeps the complete lines read so far; the partial line in `pending` is dropped.
    if (!n) return lines;
    if (*n == 0) break;
    pending.append(buffer.data(), *n);
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
      std::string_view line(pending.data() + start, lf - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!take(line)) return lines;
    }
    // Erases the consumed lines once per read rather than once per line, which would shift the
    // remaining bytes each time.
    pending.erase(0, start);
  }
  // The end of the file also ends a last line that has no line feed.
  if (!pending.empty()) take(pending);
  return lines;
}

// ---- appending ----

// The lines of a file's bytes: each ends at a line feed, a carriage return
// before it belongs to the ending; a last line without a line feed counts.
std::vector<std::string_view> split_lines(std::string_view content) {
  // The views point into `content`, which must outlive them. "a\r\nb" gives "a" and "b", and "a\n"
  // gives only "a", because the loop stops when nothing follows the line feed.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t lf = content.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    std::string_view line = content.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

IoResult<std::string> read_all(io::File& file) {
  // The append before this left the file position at the end, where a read would give nothing.
  if (auto s = file.seek(io::SeekFrom::Start, 0); !s) return std::unexpected(s.error());
  std::string content;
  std::array<char, 65536> buffer{};
  for (;;) {
    auto n = file.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return content;
    content.append(buffer.data(), *n);
  }
}

}  // namespace

IoResult<void> replace_log_file(const fs::path& file, std::string_view content) {
  auto written = io::write_atomically(file, content, {.make_parent = false});
  if (!written) return std::unexpected(written.error().context(fmt::format("failed to write {}", file.string())));
  return {};
}

namespace {

// Runs under the locks its caller holds, which keep other lock-taking writers out between the
// write, the count and the trim. The line is written before anything is counted, so a failed
// read-back or trim reports an error although the line is in the file.
IoResult<void> append_and_trim(const fs::path& file_path, std::string_view text) {
  const std::string shown = file_path.string();
  // Opened for reading too, because the same descriptor serves the last-byte check and the
  // read-back. O_CREAT makes the file but not its folder, which must exist by now.
  const int fd = ::open(file_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(failure(errno, fmt::format("failed to open {}", shown)));
  io::File file(fd);

  // A last line cut short (a full disk, an edit from outside) has no line
  // feed; the new line must not be glued onto it.
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(failure(errno, fmt::format("failed to open {}", shown)));
  if (st.st_size > 0) {
    // Starts as a line feed so that a failed read of the last byte adds no separator.
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') bytes += '\n';
  }
  bytes += text;
  if (auto w = file.write_all(bytes); !w) return std::unexpected(w.error().context(fmt::format("failed to write {}", shown)));

  auto content = read_all(file);
  if (!content) return std::unexpected(content.error().context(fmt::format("failed to read back {}", shown)));
  const std::vector<std::string_view> lines = split_lines(*content);
  // At 550 lines nothing happens. At 551 the copy starts at index 51, dropping the 51 oldest and
  // keeping 500, so the file is rewritten once in 51 appends rather than on each. The start index
  // cannot wrap while the limit is at least the number kept.
  if (lines.size() > max_lines_untrimmed) {
    std::string kept;
    for (std::size_t i = lines.size() - lines_after_trim; i < lines.size(); ++i) {
      kept += lines[i];
      kept += '\n';
    }
    // The new content arrives by a rename, so `file` still refers to the replaced one. Nothing may
    // be written through it after this; it is only closed.
    if (auto w = replace_log_file(file_path, kept); !w) return std::unexpected(w.error());
  }
  // Closing is checked because some file systems report a failed write only then.
  if (auto c = file.close(); !c) return std::unexpected(c.error().context(fmt::format("failed to write {}", shown)));
  return {};
}

// ---- write locks ----

std::mutex& lock_registry_mutex() {
  static std::mutex m;
  return m;
}

// Touch the map only while holding the registry mutex. An entry exists as long as somebody holds
// or waits for that log's lock.
std::unordered_map<std::string, std::shared_ptr<LogWriteLock::Slot>>& lock_registry() {
  static std::unordered_map<std::string, std::shared_ptr<LogWriteLock::Slot>> slots;
  return slots;
}

std::string lock_key(std::string_view path_text) { return log_folder_id(path_text).substr(0, kShortIdLength); }

}  // namespace

struct LogWriteLock::Slot {
  // Kept so that the destructor can find the registry entry without the path text.
  std::string key;
  std::mutex mutex;
};

LogWriteLock::LogWriteLock(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) { slot_->mutex.lock(); }

// Leaves the other lock without a slot, which its destructor takes as nothing to release. Without
// that, the mutex would be unlocked twice.
LogWriteLock::LogWriteLock(LogWriteLock&& other) noexcept : slot_(std::move(other.slot_)) {}

LogWriteLock::~LogWriteLock() {
  if (!slot_) return;
  // Unlocked before the registry is touched: dropping the last references below destroys the slot,
  // and destroying a locked mutex is undefined behaviour.
  slot_->mutex.unlock();
  std::lock_guard registry(lock_registry_mutex());
  // Every copy of a slot is made under the registry lock, so the count is
  // exact here: the registry's and ours mean nobody holds or waits for it.
  if (slot_.use_count() == 2) lock_registry().erase(slot_->key);
  // Must happen while the registry lock is still held. If two threads released together and gave
  // up their references only later, each would count three owners and the entry would stay for
  // good.
  slot_.reset();
}

LogWriteLock lock_log_writes(std::string_view path_text) {
  std::shared_ptr<LogWriteLock::Slot> slot;
  {
    std::string key = lock_key(path_text);
    std::lock_guard registry(lock_registry_mutex());
    // For a new key this inserts an empty pointer, filled just below.
    auto& held = lock_registry()[key];
    if (!held) {
      held = std::make_shared<LogWriteLock::Slot>();
      held->key = std::move(key);
    }
    // Copied under the registry lock, so a releasing thread sees this waiter in the count and
    // keeps the entry. The wait for the slot's own mutex comes after that lock is gone; otherwise
    // one busy log would hold up the locks of all the others.
    slot = held;
  }
  return LogWriteLock(std::move(slot));
}

std::expected<std::optional<orvandel::state::StoreLock>, support::error::IoError> lock_logs_across_processes(
    support::tasks::Pool& blocking, const fs::path& root, bool make) {
  using Taken = std::expected<std::optional<orvandel::state::StoreLock>, support::error::IoError>;
  return support::tasks::run_blocking(blocking, [&]() -> Taken {
    const fs::path base = logs_base_folder(root);
    std::error_code ec;
    // Tests the parent because the lock file lies beside the base folder, not in it. The empty
    // optional is a success, so the caller goes on without a lock and its lookup finds no log. An
    // error while testing counts as no folder.
    if (!make && !fs::is_directory(base.parent_path(), ec)) return std::nullopt;
    auto lock = orvandel::state::StoreLock::take(base);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return std::optional<orvandel::state::StoreLock>(std::move(*lock));
  });
}

// ---- the operations ----

fs::path logs_base_folder(const fs::path& root) { return root / "velmoth" / "gui-logs" / "Project Logs"; }

std::string log_folder_id(std::string_view path_text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(path_text.data(), path_text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  // Uses the first 16 digest bytes, two digits each: 0x3f gives '3' from the high half and 'f'
  // from the low half.
  for (std::size_t i = 0; i < 16; ++i) {
    id += hex[digest[i] >> 4];
    id += hex[digest[i] & 0x0F];
  }
  return id;
}

std::string clean_display_name(std::string_view display_name) {
  // The decoding below steps by character length and relies on valid UTF-8, so broken input is
  // repaired first.
  const std::string valid = support::text::is_valid_utf8(display_name) ? std::string(display_name)
                                                                         : support::url::utf8_lossy(display_name);
  std::string replaced;
  replaced.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const support::text::Utf8Char c = support::text::decode_utf8(valid, i);
    const bool forbidden = c.code == '"' || c.code == '*' || c.code == '/' || c.code == ':' || c.code == '<' ||
                           c.code == '>' || c.code == '?' || c.code == '\\' || c.code == '|' || c.code <= 0x1F ||
                           (c.code >= 0x7F && c.code <= 0x9F);
    if (forbidden) {
      replaced += ' ';
    } else {
      replaced.append(valid, i, c.length);
    }
    i += c.length;
  }
  const std::string_view trimmed = support::text::trim_white_space(replaced);
  std::size_t end = 0;
  // `end` is a byte offset while `count` counts characters, so the cut never splits a multi-byte
  // one.
  for (std::size_t count = 0; end < trimmed.size() && count < kDisplayNameLength; ++count) {
    end += support::text::decode_utf8(trimmed, end).length;
  }
  std::string cleaned(support::text::trim_white_space(trimmed.substr(0, end)));
  if (cleaned.empty()) return "Project";
  return cleaned;
}

std::optional<fs::path> find_log_folder(support::tasks::Pool& blocking, const fs::path& root, std::string_view path_text) {
  auto found = support::tasks::run_blocking(blocking, [&] { return find_log_folder_now(root, path_text); });
  if (!found) return std::nullopt;
  return std::move(*found);
}

fs::path log_file_path(support::tasks::Pool& blocking, const fs::path& root, std::string_view path_text) {
  auto path = support::tasks::run_blocking(blocking, [&] { return log_file_path_now(root, path_text); });
  // When the job gives no result, the answer is the path the lookup would give for a log that does
  // not exist yet.
  if (!path) return logs_base_folder(root) / log_folder_id(path_text) / log_file_name;
  return std::move(*path);
}

std::vector<LogLine> read_lines(support::tasks::Pool& blocking, const fs::path& file) {
  auto lines = support::tasks::run_blocking(blocking, [&] { return read_lines_now(file); });
  if (!lines) return {};
  return std::move(*lines);
}

std::expected<void, CommandError> append_line(support::tasks::Pool& blocking, const fs::path& root,
                                              std::string_view path_text, const LogLine& line) {
  const std::string text = line.serialize() + "\n";
  {
    // This scope ends before the event is sent, so both locks are free by then. The mutex is not
    // recursive: a listener called directly that changed the same log would otherwise wait for its
    // own caller. `across` is declared second and thus released first.
    const LogWriteLock lock = lock_log_writes(path_text);
    const auto across = lock_logs_across_processes(blocking, root, true);
    if (!across) return std::unexpected(CommandError::from_error(across.error()));
    auto appended = support::tasks::run_blocking(blocking, [&]() -> IoResult<void> {
      // Looked up only now, because a rename or migration may have moved the folder while this
      // call waited for the locks.
      const fs::path file = log_file_path_now(root, path_text);
      if (auto made = io::create_dir_all(file.parent_path()); !made) {
        return std::unexpected(made.error().context(fmt::format("failed to create {}", file.parent_path().string())));
      }
      return append_and_trim(file, text);
    });
    if (!appended) return std::unexpected(CommandError::from_error(appended.error()));
  }
  emit_log_changed(path_text);
  return {};
}

void append_auto_activity(support::tasks::Pool& blocking, const fs::path& root, std::string_view path_text,
                          std::string_view kind, std::string message, std::optional<std::string> path) {
  // The identifier and time are set before the append waits for its locks, so entries made at the
  // same moment can land in the file in a different order from their times.
  const LogLine line{LogLine::Activity{
      .id = new_line_id(),
      .at = now_millis(),
      .source = "auto",
      .kind = std::string(kind),
      .message = std::move(message),
      .path = std::move(path),
  }};
  if (auto appended = append_line(blocking, root, path_text, line); !appended) {
    support::log::warn(project_logs_target, "project_logs: failed to append auto activity entry: {}",
                       support::text::debug_string(appended.error()));
  }
}

void rename_folder_to_display_name(support::tasks::Pool& blocking, const fs::path& root, std::string_view path_text,
                                   std::string_view display_name) {
  // The suffix is what the lookup matches, so the folder stays findable whatever the display name
  // becomes.
  const std::string wanted_name =
      clean_display_name(display_name) + "-" + log_folder_id(path_text).substr(0, kShortIdLength);
  const LogWriteLock lock = lock_log_writes(path_text);
  const auto across = lock_logs_across_processes(blocking, root, false);
  if (!across) {
    support::log::debug(project_logs_target, "project_logs: left the log folder's name: {}",
                        support::text::debug_string(across.error()));
    return;
  }
  auto renamed = support::tasks::run_blocking(blocking, [&]() -> IoResult<void> {
    const auto found = find_log_folder_now(root, path_text);
    if (!found) return {};
    const fs::path wanted = logs_base_folder(root) / wanted_name;
    // Already named as wanted. Renaming it to itself would fail as an existing target and log a
    // misleading message.
    if (*found == wanted) return {};
    return rename_no_replace(*found, wanted);
  });
  if (!renamed) {
    support::log::debug(project_logs_target, "project_logs: couldn't rename project folder to match display name: {}",
                        support::text::debug_string(renamed.error()));
  }
}

void migrate_log_folder(support::tasks::Pool& blocking, const fs::path& root, std::string_view old_path_text,
                        std::string_view new_path_text) {
  // Both logs are changed: the old one loses its folder, the new one gets
  // it. The locks are taken in key order, so two migrations cannot wait on
  // each other.
  const std::string old_key = lock_key(old_path_text);
  const std::string new_key = lock_key(new_path_text);
  // Optionals, because a lock can be neither default-constructed nor assigned; `emplace` moves it
  // into place.
  std::optional<LogWriteLock> first;
  std::optional<LogWriteLock> second;
  // Equal keys mean one shared slot, for instance when both paths are the same text. Taking it
  // twice on this thread would block forever.
  if (old_key == new_key) {
    first.emplace(lock_log_writes(old_path_text));
  } else {
    first.emplace(lock_log_writes(old_key < new_key ? old_path_text : new_path_text));
    second.emplace(lock_log_writes(old_key < new_key ? new_path_text : old_path_text));
  }
  const auto across = lock_logs_across_processes(blocking, root, false);
  if (!across) {
    support::log::debug(project_logs_target, "project_logs: left the log folder where it was: {}",
                        support::text::debug_string(across.error()));
    return;
  }
  auto migrated = support::tasks::run_blocking(blocking, [&]() -> IoResult<void> {
    const auto found = find_log_folder_now(root, old_path_text);
    if (!found) return {};
    // Uses the plain identifier even if the folder had a display name: the old suffix comes from
    // the old path's digest, and a lookup for the new path would not match it. A later rename to
    // the display name adds the new suffix.
    const fs::path wanted = logs_base_folder(root) / log_folder_id(new_path_text);
    if (*found == wanted) return {};
    return rename_no_replace(*found, wanted);
  });
  if (!migrated) {
    support::log::debug(project_logs_target, "project_logs: couldn't migrate log folder to new identifier: {}",
                        support::text::debug_string(migrated.error()));
  }
}

void emit_log_changed(std::string_view path_text) {
  // The shared pointer keeps the application alive until the send returns, even if the handle is
  // changed meanwhile.
  const std::shared_ptr<shell::App> app = app_handle().load();
  if (!app) return;
  (void)app->emit(log_changed_event, support::json::Value(path_text));
}

}  // namespace orvandel::commands::project_logs
