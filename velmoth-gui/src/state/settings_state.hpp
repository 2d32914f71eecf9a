#pragma once
// The package-manager settings as every command and background task shares
// them: readers take a cached, immutable record that is at most one second
// old (the creator tool may change its file at any time), and one writer at
// a time works on a private copy in a `SettingsMutGuard`, whose save writes
// the settings files, publishes the saved value and lets the next writer in.
//
// Nothing is read before the first reader or writer asks. A record in the
// cache is fresh while its age on the monotonic clock is under one second;
// a stale one stays until a load or a save replaces it. While a guard that
// took a fresh record is out, the cache is empty, so no reader sees a record
// a writer is changing, and no unsaved change ever reaches the cache.
//
// Other programs (the creator tool, a second copy of this one) write the same
// files. Where the files have a stamp (`SettingsFiles::stamp`: device, inode,
// size and change times of each), a record also counts as fresh only while
// the files still carry the stamp it was read with, so a writer never starts
// from a copy older than the files, however often this program saves; and a
// writer that waited for another lock after taking its guard (the project
// database's) reads them again with `refresh`.
//
// A guard also holds the settings' lock across processes ("settings.json.lock"
// in the environment root, see shared_store.hpp) from its read to its save,
// so a second copy of the program waits for it and then starts from the
// files as this one left them. The lock is taken before the state's own, so
// readers of this copy never wait behind a writer that waits for another
// copy; a lock that cannot be taken refuses the writer with its error, and
// readers still read. The creator tool knows no lock: a save writes and
// flushes the new "settings.json", then compares the file with the bytes
// read under the lock, and only then renames; when they differ it replaces
// nothing and answers a Conflict error, keeping the other change.
//
// The lock is not re-entrant: a task holding a guard must not call `get` or
// `load_mut` of the same state before the guard has ended.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <orvandel/state/shared_store.hpp>
#include <support/error/error.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/published.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace orvandel::state {

inline constexpr std::string_view settings_target = "orvandel::state::settings";

using SettingsIoResult = std::expected<void, support::error::IoError>;

/// The last look of a save at the files before it replaces them.
using SettingsCheck = std::function<SettingsIoResult()>;

/// The stamps of the settings files, in the order `Settings::save` writes them.
using SettingsStamp = std::array<FileStamp, 3>;

/// A settings value, when it was read from or written to disk, and the
/// files' stamp then (none without `SettingsFiles::stamp`).
struct LoadedSettings {
  velmoth_vpm::environment::Settings settings;
  support::tasks::Clock::time_point loaded_at;
  std::optional<SettingsStamp> stamp;
};

/// How the state reads and writes the settings files; the program uses
/// `Settings::load` and `Settings::save` (which writes "settings.json", then
/// its backup copy, then "velmoth/settings.json", stopping at the first
/// failure). The save runs its check once the new "settings.json" is written
/// and flushed, before anything is replaced, and ends with its failure.
struct SettingsFiles {
  std::function<std::expected<velmoth_vpm::environment::Settings, support::error::IoError>(
      const velmoth_vpm::io::DefaultEnvironmentIo&)>
      load;
  std::function<SettingsIoResult(const velmoth_vpm::environment::Settings&,
                                 const velmoth_vpm::io::DefaultEnvironmentIo&, const SettingsCheck&)>
      save;
  /// The files' stamp now; without it, records are fresh by their age alone.
  std::function<SettingsStamp(const velmoth_vpm::io::DefaultEnvironmentIo&)> stamp;

  static SettingsFiles environment_files();
};

class SettingsState;

/// The cache of a `SettingsState`: the published record and its one writer.
using SettingsCache = support::tasks::Published<LoadedSettings>;

/// The one writable copy of a state's settings. It holds the state's lock
/// until it ends, in exactly one of three ways: `save`, `save_files`, or
/// being destroyed unsaved (the change is lost and, when there was one,
/// "dropped without save: {}" is logged at error level with a stack trace).
class SettingsMutGuard {
 public:
  SettingsMutGuard(SettingsMutGuard&& other) noexcept;
  SettingsMutGuard& operator=(SettingsMutGuard&& other) noexcept;
  SettingsMutGuard(const SettingsMutGuard&) = delete;
  SettingsMutGuard& operator=(const SettingsMutGuard&) = delete;
  ~SettingsMutGuard();

  /// Reading leaves the guard unchanged.
  [[nodiscard]] const velmoth_vpm::environment::Settings& settings() const { return settings_; }
  /// The value to change; marks the guard changed.
  [[nodiscard]] velmoth_vpm::environment::Settings& edit() {
    changed_ = true;
    return settings_;
  }
  /// For routines that change the value only sometimes: `f(settings, changed)`
  /// sets `changed` when it changed something, which then marks the guard.
  template <class F>
  decltype(auto) update(F&& f) {
    bool changed = false;
    struct Mark {
      bool& changed;
      bool& guard;
      ~Mark() { guard = guard || changed; }
    } mark{changed, changed_};
    return std::forward<F>(f)(settings_, changed);
  }
  void mark_changed() { changed_ = true; }
  [[nodiscard]] bool changed() const { return changed_; }
  [[nodiscard]] support::tasks::Clock::time_point loaded_at() const { return loaded_at_; }

  /// Reads the files again when another program wrote them since this
  /// value was read, and the guard holds no change yet. A failed read leaves
  /// the value as it was.
  [[nodiscard]] SettingsIoResult refresh();

  /// Writes the files when the guard was changed (as `save_files`);
  /// otherwise writes nothing and puts the value back into the cache with
  /// the load time it came with.
  [[nodiscard]] SettingsIoResult save() &&;
  /// Always writes the settings files (unless "settings.json" no longer holds
  /// what was read: then nothing, and the Conflict error); on success the saved value becomes
  /// the cached record, stamped with the time after the writes. On failure
  /// the private copy is lost, the cache is left as it is and the files
  /// written before the failing one stay written.
  [[nodiscard]] SettingsIoResult save_files() &&;

 private:
  friend class SettingsState;
  SettingsMutGuard(velmoth_vpm::environment::Settings settings, support::tasks::Clock::time_point loaded_at,
                   std::optional<SettingsStamp> stamp, SettingsState* state, SettingsCache::Writer lock,
                   velmoth_vpm::io::DefaultEnvironmentIo io)
      : settings_(std::move(settings)),
        loaded_at_(loaded_at),
        stamp_(stamp),
        state_(state),
        lock_(std::move(lock)),
        io_(std::move(io)),
        uncaught_at_creation_(std::uncaught_exceptions()) {}
  void publish(support::tasks::Clock::time_point loaded_at, std::optional<SettingsStamp> stamp);
  void end();

  velmoth_vpm::environment::Settings settings_;
  support::tasks::Clock::time_point loaded_at_;
  std::optional<SettingsStamp> stamp_;
  SettingsState* state_ = nullptr;
  SettingsCache::Writer lock_;
  /// The lock across processes, and "settings.json" as read under it.
  std::optional<StoreLock> file_lock_;
  std::filesystem::path vpm_file_;
  StoreBytes vpm_bytes_ = std::optional<std::string>();
  velmoth_vpm::io::DefaultEnvironmentIo io_;
  bool changed_ = false;
  int uncaught_at_creation_ = 0;
};

class SettingsState {
 public:
  using Record = std::shared_ptr<const LoadedSettings>;

  explicit SettingsState(support::tasks::Clock clock = {}, SettingsFiles files = SettingsFiles::environment_files());
  SettingsState(const SettingsState&) = delete;
  SettingsState& operator=(const SettingsState&) = delete;

  /// A fresh record (at most one second old, of files not written since):
  /// the cached one without waiting, else
  /// one read under the lock (by this caller, or by whoever held the lock
  /// before it). A failed read leaves the cache as it was.
  [[nodiscard]] std::expected<Record, support::error::IoError> get(const velmoth_vpm::io::DefaultEnvironmentIo& io);

  /// Waits for the lock across processes, then for the state's, and gives
  /// the writable copy (the lock's error when it cannot be taken): the fresh cached value
  /// (moved out when no reader holds it, else copied, which is logged), or a
  /// value read now when the cache holds nothing fresh.
  [[nodiscard]] std::expected<SettingsMutGuard, support::error::IoError> load_mut(
      const velmoth_vpm::io::DefaultEnvironmentIo& io);

  /// The cached record whatever its age, or null.
  [[nodiscard]] Record cached() const { return cache_.load(); }
  /// Callers waiting for the lock now.
  [[nodiscard]] std::size_t lock_waiters() const { return cache_.waiting(); }

 private:
  friend class SettingsMutGuard;
  [[nodiscard]] bool is_fresh(const LoadedSettings& record, const velmoth_vpm::io::DefaultEnvironmentIo& io) const;
  [[nodiscard]] std::optional<SettingsStamp> stamp(const velmoth_vpm::io::DefaultEnvironmentIo& io) const;

  support::tasks::Clock clock_;
  SettingsFiles files_;
  SettingsCache cache_;
};

}  // namespace orvandel::state
