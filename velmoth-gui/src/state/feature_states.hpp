#pragma once
// Managed state of feature areas that start-up creates empty. Each feature
// keeps here what it last sent to the interface; until a feature fills its
// record, the record holds nothing.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <platform/process/process.hpp>
#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>

// `ChangesState` has a module of its own; start-up creates it with the others.
#include <orvandel/state/changes.hpp>
// `TemplatesState` too (the template list of the templates module).
#include <orvandel/templates/templates_state.hpp>
#include <orvandel/updater/check.hpp>

namespace orvandel::state {

/// A check's result that found a newer release, under its number.
struct UpdateSnapshot {
  updater::UpdateCheckResult result;
  std::uint32_t version = 0;
};

/// The self-updater's last update snapshot (none at start). The slot is only
/// ever exchanged as a whole.
struct UpdaterState {
  std::atomic<std::shared_ptr<UpdateSnapshot>> slot;

  /// Puts `snapshot` in; the one it displaces is dropped.
  void put(std::shared_ptr<UpdateSnapshot> snapshot) { (void)slot.exchange(std::move(snapshot)); }
  /// Takes the snapshot out, leaving the slot empty.
  [[nodiscard]] std::shared_ptr<UpdateSnapshot> take() { return slot.exchange(nullptr); }
};

/// The template list last sent to the interface (none at start).
using TemplatesState = templates::TemplatesState;

/// One Blender process the program started. Dropping it leaves the
/// process running; it is reaped in the background once it ends.
struct RunningBlender {
  platform::process::Child child;
  /// Read on the launch's monotonic clock right after the start.
  support::tasks::Clock::time_point started{};
};

/// The running Blender processes by version folder name (empty at start).
/// The lock is held only to insert one entry or for one scan of the map.
struct RunningBlenderState {
  std::mutex mutex;
  std::map<std::string, RunningBlender> running;
};

}  // namespace orvandel::state
