#pragma once
// The writes a plugin has in flight into what is its own (its stored data,
// its file backups), counted per plugin id inside this process.
//
// A write takes its hold before it checks the plugin's grant and keeps it
// until its file is in place. A replacement that moves the old plugin's
// data aside first saves the plugin disabled (so no later check passes),
// then waits until no hold of that id is left: a write that passed its check
// under the old plugin lands before the move, never after it in the new
// plugin's place.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel::commands::plugins {

/// One write of a plugin in flight; released on destruction.
class PluginWriteHold {
 public:
  explicit PluginWriteHold(std::string_view id);
  ~PluginWriteHold();
  PluginWriteHold(const PluginWriteHold&) = delete;
  PluginWriteHold& operator=(const PluginWriteHold&) = delete;

 private:
  std::string id_;
};

/// Blocks until no write of `id` is in flight.
void wait_for_plugin_writes(std::string_view id);

/// How many callers of `wait_for_plugin_writes` wait now (tests).
[[nodiscard]] std::size_t plugin_write_waiters();

}  // namespace orvandel::commands::plugins
