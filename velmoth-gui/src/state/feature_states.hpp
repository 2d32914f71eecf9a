#pragma once
// Managed state of feature areas that start-up creates empty. Each feature
// keeps here what it last sent to the interface; until a feature fills its
// record, the record holds nothing.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <support/json/value.hpp>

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

/// One Blender process the program started.
struct RunningBlender {
  int pid = 0;
};

/// The running Blender processes by key (empty at start).
struct RunningBlenderState {
  std::mutex mutex;
  std::map<std::string, RunningBlender> running;
};

}  // namespace orvandel::state
