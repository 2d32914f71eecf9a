#pragma once
// Managed state of feature areas that start-up creates empty. Each feature
// keeps here what it last sent to the interface; until a feature fills its
// record, the record holds nothing.

#include <map>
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

namespace orvandel::state {

/// The self-updater's last update data (none at start).
struct UpdaterState {
  std::mutex mutex;
  std::optional<support::json::Value> update_data;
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
