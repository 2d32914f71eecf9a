/*
 * Guards a read, change and replace cycle on a file that other processes may write too. A
 * `StoreSection` enters itself in one process-wide list when built; `current` finds it there by
 * thread and store name, `load` tries for the file lock and keeps the bytes it read, and `check`
 * compares those bytes with the disk. `saved` then replaces the kept bytes, so a further `check`
 * compares with the new content. The mutex covers the list alone: the fields of a section are used
 * without a lock.
 */
#include <orvandel/state/shared_store.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace orvandel::state {

using support::error::ErrorKind;
using support::error::IoError;

namespace {

/// The sections held now with the thread that made each, innermost last. A
/// guard may end on another thread than the one that took it.
struct Sections {
  std::mutex m;
  std::vector<std::pair<std::thread::id, StoreSection*>> held;
};

// A function-local static is built on first use, under the language's own guard, so sections made
// early or on several threads at once meet the same list.
Sections& sections() {
  static Sections s;
  return s;
}

}  // namespace

// Any failure of stat gives the default stamp, so two failed looks compare equal.
FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // The seconds are widened before the multiplication: 2 s and 5 ns become 2'000'000'005.
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{.present = true,
                   .device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino),
                   .size = static_cast<std::int64_t>(st.st_size),
                   .modified_ns = ns(st.st_mtim),
                   .changed_ns = ns(st.st_ctim)};
}

std::filesystem::path store_lock_file(const std::filesystem::path& store) {
  std::filesystem::path lock = store;
  // `+=` extends the file name where `/=` would add a path component: "data/a.json" becomes
  // "data/a.json.lock".
  lock += ".lock";
  return lock;
}

std::expected<StoreLock, IoError> StoreLock::take(const std::filesystem::path& store) {
  // `create_directories` also returns false when the folder exists already, so only false together
  // with an error code is a failure.
  if (std::error_code ec; !std::filesystem::create_directories(store.parent_path(), ec) && ec) {
    return std::unexpected(IoError::from_code(ec, "failed to create " + store.parent_path().string()));
  }
  auto opened = platform::os::NamedMutex::open_file(store_lock_file(store));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto pending = std::move(*opened).lock();
  if (!pending) return std::unexpected(std::move(pending.error()));
  auto held = pending->wait();
  if (!held) return std::unexpected(std::move(held.error()));
  return StoreLock(std::move(*held));
}

std::expected<std::optional<std::string>, IoError> read_store_bytes(const std::filesystem::path& store) {
  int fd;
  do {
    // With O_NONBLOCK, opening a FIFO does not wait for a writer to appear.
    fd = ::open(store.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(IoError::from_errno(errno, "failed to read " + store.string()));
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before the close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(IoError::from_errno(err, "failed to read " + store.string()));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

IoError store_conflict(const std::filesystem::path& store) {
  return IoError(ErrorKind::Other,
                 fmt::format("{} was changed by another program since it was read; nothing was saved, so its change "
                             "is kept. Try again.",
                             store.string()));
}

std::expected<void, IoError> check_store_unchanged(const std::filesystem::path& store,
                                                   const std::optional<std::string>& as_read) {
  auto now = read_store_bytes(store);
  if (!now) return std::unexpected(std::move(now.error()));
  // A missing file and an empty one differ here: no value never equals "", so a file created empty
  // since the read is a conflict.
  if (*now != as_read) return std::unexpected(store_conflict(store));
  return {};
}

std::expected<void, IoError> check_store_unchanged(const std::filesystem::path& store, const StoreBytes& as_read) {
  if (as_read) return check_store_unchanged(store, *as_read);
  // A file that did not read then is left to the store's own write, unless
  // it reads now: then another writer made it anew.
  if (read_store_bytes(store)) return std::unexpected(store_conflict(store));
  return {};
}

StoreSection::StoreSection(std::string store) : store_(std::move(store)) {
  Sections& s = sections();
  std::lock_guard lock(s.m);
  s.held.emplace_back(std::this_thread::get_id(), this);
}

StoreSection::~StoreSection() {
  Sections& s = sections();
  std::lock_guard lock(s.m);
  // Matched by address and not by thread, so the entry goes whichever thread ends the section.
  std::erase_if(s.held, [&](const auto& held) { return held.second == this; });
}

StoreSection* StoreSection::current(std::string_view store) {
  Sections& s = sections();
  const auto me = std::this_thread::get_id();
  std::lock_guard lock(s.m);
  // Searched from the back, so the innermost of several sections with one name wins.
  for (auto it = s.held.rbegin(); it != s.held.rend(); ++it) {
    if (it->first == me && it->second->store_ == store) return it->second;
  }
  return nullptr;
}

void StoreSection::load(const std::filesystem::path& absolute) {
  loaded_ = true;
  lock_error_.reset();
  // Loading the same path again keeps the lock held; another path releases the old lock before the
  // new one is tried.
  if (file_ != absolute) lock_.reset();
  file_ = absolute;
  if (!lock_) {
    std::error_code ec;
    if (std::filesystem::is_directory(absolute.parent_path(), ec)) {
      // A lock that cannot be taken refuses the save; the read goes on.
      if (auto taken = StoreLock::take(absolute)) {
        lock_.emplace(std::move(*taken));
      } else {
        lock_error_ = std::move(taken.error());
      }
    }
  }
  // Read after the lock attempt, so that with the lock held no writer that honours it can slip in
  // between this read and `check`.
  as_read_ = read_store_bytes(absolute);
}

std::expected<void, IoError> StoreSection::check() {
  if (!loaded_) return {};
  if (lock_error_) return std::unexpected(*lock_error_);
  if (!lock_) {
    // Reached when the folder was missing at load; taking the lock now creates the folder, and the
    // compare below still catches a file that appeared meanwhile.
    auto taken = StoreLock::take(file_);
    if (!taken) return std::unexpected(std::move(taken.error()));
    lock_.emplace(std::move(*taken));
  }
  return check_store_unchanged(file_, as_read_);
}

}  // namespace orvandel::state
