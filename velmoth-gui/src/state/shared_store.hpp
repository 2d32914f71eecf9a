#pragma once
// Files that another process may write while this one changes them: a second
// copy of the program on the same data folder, or the creator tool.
//
// A change holds the store's lock across processes from its read to its
// rename: "<file>.lock" beside the file, opened with `NamedMutex::open_file`
// and never written, replaced or removed, so every process meets the same
// lock. Under the lock the file is read again and the change applied to that
// read; just before the rename the bytes on disk are compared with the bytes
// read, so a writer that knows no lock keeps its change and the caller gets
// a Conflict error instead of a success. A lock that cannot be taken (its
// file a folder, a link or a FIFO, one that may not even be read, or a file
// system without locks) refuses the change with the lock's error, which
// names the file; readers still read. The compare needs no lock and is
// never skipped.
//
// Stores whose lock function takes no environment (`lock_collections`,
// `lock_templates`, ...) hold a `StoreSection` on the calling thread for as
// long as their guard lives; the store's load finds it by the store's path,
// takes the file lock there (the first time) and notes the bytes it read,
// and the store's save checks them before the rename. A load without a
// section (a plain reader) reads under no lock: the renames give readers the
// old or the new file whole.
//
// One lock order holds for every caller: the settings, then the project
// database, then the other stores.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <platform/os/named_mutex.hpp>
#include <support/error/error.hpp>

namespace orvandel::state {

/// What the system tells of one file without reading it; equal stamps mean
/// the file was not written in between.
struct FileStamp {
  bool present = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The stamp of the file at `path` (not present when it cannot be looked at).
[[nodiscard]] FileStamp stamp_of(const std::filesystem::path& path);

/// The lock file of a store: "<file name>.lock" beside it.
[[nodiscard]] std::filesystem::path store_lock_file(const std::filesystem::path& store);

/// The held lock across processes of one store.
class StoreLock {
 public:
  /// Waits for the lock of the store at `store` (absolute), making its
  /// folder and lock file when missing.
  [[nodiscard]] static std::expected<StoreLock, support::error::IoError> take(const std::filesystem::path& store);

 private:
  explicit StoreLock(platform::os::NamedMutexGuard guard) : guard_(std::move(guard)) {}
  platform::os::NamedMutexGuard guard_;
};

/// The store's bytes now: none when the file is missing.
[[nodiscard]] std::expected<std::optional<std::string>, support::error::IoError> read_store_bytes(
    const std::filesystem::path& store);

/// The error of a store that another writer changed since it was read (a
/// conflict: its text says so and asks to try again).
[[nodiscard]] support::error::IoError store_conflict(const std::filesystem::path& store);

/// Success while the file holds exactly `as_read` (or is still missing when
/// it was); the Conflict error otherwise, or the error of reading it.
[[nodiscard]] std::expected<void, support::error::IoError> check_store_unchanged(
    const std::filesystem::path& store, const std::optional<std::string>& as_read);

/// What a change read of its store: the bytes (none for a missing file), or
/// the error of reading them.
using StoreBytes = std::expected<std::optional<std::string>, support::error::IoError>;

/// The compare before the rename, for a read that may have failed: as above
/// for bytes; for a file that did not read, success while it still does not
/// (the store's write reports it), the Conflict error once it reads.
[[nodiscard]] std::expected<void, support::error::IoError> check_store_unchanged(const std::filesystem::path& store,
                                                                                 const StoreBytes& as_read);

/// A change of one store on the calling thread, from the store's first load
/// to its save (see the top of this file).
class StoreSection {
 public:
  /// `store` names the store as its load and save name it (its path below
  /// the environment root).
  explicit StoreSection(std::string store);
  StoreSection(const StoreSection&) = delete;
  StoreSection& operator=(const StoreSection&) = delete;
  ~StoreSection();

  /// The section the calling thread holds for `store`, or null.
  [[nodiscard]] static StoreSection* current(std::string_view store);

  /// Takes the lock of the file `absolute` unless this section holds it
  /// already, then reads the file: what was read is what `check` compares
  /// with. A lock that cannot be taken (its file a folder, a link or a FIFO,
  /// or a file system without locks) is kept for `check` to refuse the save
  /// with; the read goes on, so a reader is answered. A missing folder is
  /// not made here (a change that saves nothing leaves none behind): `check`
  /// takes the lock then, and the file must still be missing.
  void load(const std::filesystem::path& absolute);
  /// Before the rename: the lock's error when it could not be taken, else
  /// the Conflict error when the file no longer holds what was read (see
  /// `check_store_unchanged`). Nothing is compared for a section that was
  /// never loaded.
  [[nodiscard]] std::expected<void, support::error::IoError> check();
  /// After a successful save (or a move of the file aside: none): what the
  /// file now holds.
  void saved(std::optional<std::string> written) { as_read_ = std::move(written); }

 private:
  std::string store_;
  std::filesystem::path file_;
  std::optional<StoreLock> lock_;
  std::optional<support::error::IoError> lock_error_;
  StoreBytes as_read_ = std::optional<std::string>();
  bool loaded_ = false;
};

/// An in-process lock together with the calling thread's section of the
/// store: what the stores' lock functions hand out. The section ends first,
/// so the lock across processes is free before the next thread of this
/// process gets in.
template <class Inner>
class StoreGuard {
 public:
  StoreGuard(Inner inner, std::string store)
      : inner_(std::move(inner)), section_(std::make_unique<StoreSection>(std::move(store))) {}

 private:
  Inner inner_;
  std::unique_ptr<StoreSection> section_;
};

}  // namespace orvandel::state
