/*
 * Counts the holds of each id in one process-wide map guarded by a mutex. An id is in the map only
 * while its count is above zero, so a waiter merely tests for its presence.
 */
#include <orvandel/commands/plugins/write_hold.hpp>

#include <condition_variable>
#include <map>
#include <mutex>

namespace orvandel::commands::plugins {

namespace write_hold_steps {

namespace {

struct Holds {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, std::size_t, std::less<>> in_flight;
  std::size_t waiters = 0;
};

Holds& holds() {
  static Holds shared;
  return shared;
}

}  // namespace

}  // namespace write_hold_steps

PluginWriteHold::PluginWriteHold(std::string_view id) : id_(id) {
  write_hold_steps::Holds& h = write_hold_steps::holds();
  const std::scoped_lock lock(h.mutex);
  ++h.in_flight[id_];
}

PluginWriteHold::~PluginWriteHold() {
  write_hold_steps::Holds& h = write_hold_steps::holds();
  {
    const std::scoped_lock lock(h.mutex);
    const auto found = h.in_flight.find(id_);
    // Two holds of one id count 2, then 1, and the entry goes with the second release.
    if (found != h.in_flight.end() && --found->second == 0) h.in_flight.erase(found);
  }
  // All are woken because waiters for different ids share this one condition: waking a single one
  // could pick a waiter whose id is still held and leave the right one asleep.
  h.released.notify_all();
}

void wait_for_plugin_writes(std::string_view id) {
  write_hold_steps::Holds& h = write_hold_steps::holds();
  std::unique_lock lock(h.mutex);
  ++h.waiters;
  h.released.wait(lock, [&] { return !h.in_flight.contains(id); });
  --h.waiters;
}

std::size_t plugin_write_waiters() {
  write_hold_steps::Holds& h = write_hold_steps::holds();
  const std::scoped_lock lock(h.mutex);
  return h.waiters;
}

}  // namespace orvandel::commands::plugins
