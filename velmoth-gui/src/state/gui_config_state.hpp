#pragma once
// The interface configuration held in memory for the whole run.
//
// Created once at start-up: it loads `velmoth/gui-config.json` and falls back
// to the default record when the file is missing, empty or unreadable (an
// unreadable file is moved aside as gui-config.json.bak.<n> first). Readers
// take the current snapshot without waiting; a writer takes the one writable
// guard, changes its private copy and saves it, which rewrites the whole file
// and only then publishes the changed record. Another copy of the program
// may write the same file: a writer holds the file's lock across processes
// ("gui-config.json.lock", shared_store.hpp) from its read to its save and
// starts from the file as it is then (a lock that cannot be taken refuses
// the save with its error); the save writes only over the bytes
// read (a Conflict error otherwise), and a reader whose record no longer
// matches the file's stamp reads the file again. The file is kept readable and
// writable by its owner only: it holds the request headers of the user's
// package databases.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/shared_store.hpp>
#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <support/tasks/published.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace orvandel::state {

/// The log target of the configuration state.
inline constexpr std::string_view config_target = "orvandel::state::config";

/// The file's path below the environment root.
inline constexpr std::string_view gui_config_relative_path = "velmoth/gui-config.json";

/// A published configuration and its file's absolute path; never changes.
struct GuiConfigSnapshot {
  config::GuiConfig config;
  std::filesystem::path path;
  /// The file's stamp when the record was read or written: another copy of
  /// the program that writes the file since changes it.
  FileStamp stamp;
};

class GuiConfigState;

/// The right to change the configuration, with a private copy of it. Only one
/// exists per state at a time; dropping it unsaved discards the changes.
class GuiConfigMutGuard {
 public:
  using Writer = support::tasks::Published<GuiConfigSnapshot>::Writer;

  GuiConfigMutGuard(GuiConfigMutGuard&& other) noexcept
      : config(std::move(other.config)),
        path_(std::move(other.path_)),
        state_(std::exchange(other.state_, nullptr)),
        writer_(std::move(other.writer_)),
        file_lock_(std::exchange(other.file_lock_, std::nullopt)),
        lock_error_(std::exchange(other.lock_error_, std::nullopt)),
        as_read_(std::move(other.as_read_)) {}
  GuiConfigMutGuard& operator=(GuiConfigMutGuard&& other) noexcept {
    config = std::move(other.config);
    path_ = std::move(other.path_);
    state_ = std::exchange(other.state_, nullptr);
    file_lock_ = std::exchange(other.file_lock_, std::nullopt);
    writer_ = std::move(other.writer_);
    lock_error_ = std::exchange(other.lock_error_, std::nullopt);
    as_read_ = std::move(other.as_read_);
    return *this;
  }
  GuiConfigMutGuard(const GuiConfigMutGuard&) = delete;
  GuiConfigMutGuard& operator=(const GuiConfigMutGuard&) = delete;

  /// The private copy; change it freely.
  config::GuiConfig config;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  /// Writes the whole record to the file (its folder created first) and then
  /// publishes it. On failure the file and the published record stay as they
  /// were: a lock that could not be taken refuses the save with its error.
  /// The guard is released either way.
  [[nodiscard]] std::expected<void, support::error::IoError> save() &&;

 private:
  friend class GuiConfigState;
  GuiConfigMutGuard(config::GuiConfig config, std::filesystem::path path, GuiConfigState* state, Writer writer)
      : config(std::move(config)), path_(std::move(path)), state_(state), writer_(std::move(writer)) {}

  std::filesystem::path path_;
  GuiConfigState* state_ = nullptr;
  Writer writer_;
  /// The lock across processes (released before `writer_`) or the error
  /// that refuses the save, and the file as read then.
  std::optional<StoreLock> file_lock_;
  std::optional<support::error::IoError> lock_error_;
  StoreBytes as_read_ = std::optional<std::string>();
};

class GuiConfigState {
 public:
  /// Loads the file below `io`'s root; never fails (every failure of the load
  /// is logged and ends in the default record). File work runs on `blocking`,
  /// which must outlive the state.
  GuiConfigState(velmoth_vpm::io::DefaultEnvironmentIo io, support::tasks::Pool& blocking);
  GuiConfigState(const GuiConfigState&) = delete;
  GuiConfigState& operator=(const GuiConfigState&) = delete;

  /// The current snapshot; never waits for a writer. A snapshot whose file
  /// was written since (by another copy of the program) is read again.
  [[nodiscard]] std::shared_ptr<const GuiConfigSnapshot> get() const;

  /// Waits until no other guard exists, in any other process and then in
  /// this one, and gives a guard holding a copy of the file as it is then
  /// (of the current record when the file is missing or cannot be read).
  [[nodiscard]] GuiConfigMutGuard load_mut();

  /// While no file holds the configuration (a first start), changes the
  /// record in memory alone: nothing stored changes, and the next save
  /// writes the change with the rest. False, changing nothing, when the
  /// file is there (a writer's guard then changes it).
  [[nodiscard]] bool change_unstored(const std::function<void(config::GuiConfig&)>& change);

  /// The pool the state does its file work on (commands that write beside
  /// the configuration use it too).
  [[nodiscard]] support::tasks::Pool& blocking() const { return *blocking_; }

 private:
  friend class GuiConfigMutGuard;

  velmoth_vpm::io::DefaultEnvironmentIo io_;
  support::tasks::Pool* blocking_;
  // Mutable: a reader that finds the file written since stores what it read.
  mutable support::tasks::Published<GuiConfigSnapshot> current_;
};

/// Moves the file aside to "<name>.bak.<n>" beside it, with the first n from 0
/// whose name is free (an existing backup is never replaced), and answers
/// the backup's path. A file that is gone already is no error (no path).
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, support::error::IoError> back_up_config_file(
    const std::filesystem::path& path, support::tasks::Pool& blocking);


}  // namespace orvandel::state
