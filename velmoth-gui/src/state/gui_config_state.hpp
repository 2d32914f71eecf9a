#pragma once
// The interface configuration held in memory for the whole run.
//
// Created once at start-up: it loads `velmoth/gui-config.json` and falls back
// to the default record when the file is missing, empty or unreadable (an
// unreadable file is moved aside as gui-config.json.bak.<n> first). Readers
// take the current snapshot without waiting; a writer takes the one writable
// guard, changes its private copy and saves it, which rewrites the whole file
// and only then publishes the changed record. The file is kept readable and
// writable by its owner only: it holds the request headers of the user's
// package databases.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <orvandel/config/gui_config.hpp>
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
        writer_(std::move(other.writer_)) {}
  GuiConfigMutGuard& operator=(GuiConfigMutGuard&& other) noexcept {
    config = std::move(other.config);
    path_ = std::move(other.path_);
    state_ = std::exchange(other.state_, nullptr);
    writer_ = std::move(other.writer_);
    return *this;
  }
  GuiConfigMutGuard(const GuiConfigMutGuard&) = delete;
  GuiConfigMutGuard& operator=(const GuiConfigMutGuard&) = delete;

  /// The private copy; change it freely.
  config::GuiConfig config;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  /// Writes the whole record to the file (its folder created first) and then
  /// publishes it. On failure the file and the published record stay as they
  /// were. The guard is released either way.
  [[nodiscard]] std::expected<void, support::error::IoError> save() &&;

 private:
  friend class GuiConfigState;
  GuiConfigMutGuard(config::GuiConfig config, std::filesystem::path path, GuiConfigState* state, Writer writer)
      : config(std::move(config)), path_(std::move(path)), state_(state), writer_(std::move(writer)) {}

  std::filesystem::path path_;
  GuiConfigState* state_ = nullptr;
  Writer writer_;
};

class GuiConfigState {
 public:
  /// Loads the file below `io`'s root; never fails (every failure of the load
  /// is logged and ends in the default record). File work runs on `blocking`,
  /// which must outlive the state.
  GuiConfigState(velmoth_vpm::io::DefaultEnvironmentIo io, support::tasks::Pool& blocking);
  GuiConfigState(const GuiConfigState&) = delete;
  GuiConfigState& operator=(const GuiConfigState&) = delete;

  /// The current snapshot; never waits.
  [[nodiscard]] std::shared_ptr<const GuiConfigSnapshot> get() const;

  /// Waits until no other guard exists and gives a guard holding a copy of the
  /// current record (taken after the wait, so it holds the last saved change).
  [[nodiscard]] GuiConfigMutGuard load_mut();

  /// The pool the state does its file work on (commands that write beside
  /// the configuration use it too).
  [[nodiscard]] support::tasks::Pool& blocking() const { return *blocking_; }

 private:
  friend class GuiConfigMutGuard;

  velmoth_vpm::io::DefaultEnvironmentIo io_;
  support::tasks::Pool* blocking_;
  support::tasks::Published<GuiConfigSnapshot> current_;
};

/// Moves the file aside to "<name>.bak.<n>" beside it, with the first n from 0
/// whose name is free (an existing backup is never replaced), and answers
/// the backup's path. A file that is gone already is no error (no path).
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, support::error::IoError> back_up_config_file(
    const std::filesystem::path& path, support::tasks::Pool& blocking);


}  // namespace orvandel::state
