/*
 * Filters log records and hands each accepted one to the sinks installed at that moment, on the
 * thread that logged it. The list of sinks is replaced as a whole, never edited in place, so
 * `write` and `flush` take a snapshot and walk it without holding the registry lock. Each call
 * goes through `call_slot`, which counts it in the slot and notes the slot on a thread-local
 * stack; `write` looks at that stack to drop records logged from inside a sink.
 */
#include <support/log/log.hpp>
#include <support/log/quiet.hpp>

#include <algorithm>
#include <condition_variable>
#include <memory>

namespace support::log {

namespace {

// `mutex` guards `running` and `removed`. `sink` is set before the slot enters the list and not
// changed afterwards, so it is called without the lock.
struct Slot {
  SinkId id = 0;
  Sink sink;
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;  // calls in progress
  bool removed = false;
};

using SlotList = std::vector<std::shared_ptr<Slot>>;

struct Registry {
  std::mutex mutex;
  std::shared_ptr<const SlotList> slots = std::make_shared<const SlotList>();
  // Counts up from 1, so 0, the default of `Slot::id`, is not handed out and an old id does not
  // hit a later sink.
  SinkId next_id = 1;
};

// Never destroyed, so that records logged while static objects are torn down
// find it still in place.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The slots whose calls this thread is inside, innermost last.
thread_local std::vector<const Slot*> t_inside;

std::shared_ptr<const SlotList> snapshot() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.slots;
}

// Calls `call(slot.sink)` unless the slot was removed, counting the call so
// that removal can wait for it.
template <class F>
void call_slot(Slot& slot, F&& call) {
  // Matters for a `flush` made from inside a sink: the sinks this thread is already in are passed
  // over, the others are still flushed.
  if (std::find(t_inside.begin(), t_inside.end(), &slot) != t_inside.end()) return;
  {
    // A snapshot taken before a removal still holds the slot. Testing `removed` and counting under
    // one lock means a call is either counted before the removal or refused after it.
    std::lock_guard lock(slot.mutex);
    if (slot.removed) return;
    ++slot.running;
  }
  t_inside.push_back(&slot);
  try {
    call(slot.sink);
  } catch (...) {
    // A failing sink must not fail the code that logged.
  }
  t_inside.pop_back();
  std::lock_guard lock(slot.mutex);
  if (--slot.running == 0) slot.idle.notify_all();
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "Error";
    case Level::Warn: return "Warn";
    case Level::Info: return "Info";
    case Level::Debug: return "Debug";
    case Level::Trace: return "Trace";
  }
  return "Error";
}

bool enabled(Level level, std::string_view target) {
  switch (level) {
    case Level::Error:
    case Level::Warn:
    case Level::Info: return true;
    case Level::Debug: return target.starts_with("velmoth");
    case Level::Trace: return false;
  }
  return false;
}

std::string escape_control_characters(std::string text) {
  const auto is_c1 = [&](std::size_t i) {
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. The no-break space (C2 A0) is
    // outside that range and stays as it is.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
  };
  const auto needs = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    return c < 0x20 || c == 0x7F || is_c1(i);
  };
  std::size_t i = 0;
  while (i < text.size() && !needs(i)) ++i;
  if (i == text.size()) return text;
  std::string out = text.substr(0, i);
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else if (is_c1(i)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {
// A depth, not a flag: after two begins and one end the thread is still quiet. An end without its
// begin on the same thread would leave -1, and the next begin would then have no effect.
thread_local int t_quiet_errors = 0;
}  // namespace

void begin_quiet_errors() { ++t_quiet_errors; }
void end_quiet_errors() { --t_quiet_errors; }
bool quiet_errors() { return t_quiet_errors > 0; }

void write(Level level, std::string_view target, Keys keys, std::string message) {
  // `log` has already asked this, but a caller may come here directly with a finished message.
  if (!enabled(level, target)) return;
  if (!t_inside.empty()) return;  // logged from inside a sink: dropped
  if (level == Level::Error && !keys.gui_toast && quiet_errors()) keys.gui_toast = false;
  const Record record{level,
                      std::string(target),
                      std::move(message),
                      keys.gui_toast,
                      std::move(keys.project_path),
                      std::chrono::system_clock::now()};
  const auto slots = snapshot();
  for (const auto& slot : *slots) {
    call_slot(*slot, [&](const Sink& sink) {
      if (sink.write) sink.write(record);
    });
  }
}

SinkId add_sink(Sink sink) {
  auto slot = std::make_shared<Slot>();
  slot->sink = std::move(sink);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  slot->id = r.next_id++;
  auto slots = std::make_shared<SlotList>(*r.slots);
  slots->push_back(slot);
  r.slots = std::move(slots);
  return slot->id;
}

void remove_sink(SinkId id) {
  std::shared_ptr<Slot> slot;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto slots = std::make_shared<SlotList>(*r.slots);
    auto it = std::find_if(slots->begin(), slots->end(), [&](const auto& s) { return s->id == id; });
    if (it == slots->end()) return;
    slot = *it;
    slots->erase(it);
    r.slots = std::move(slots);
  }
  // Wait for the calls on other threads; a call of this sink further up this
  // thread's own stack cannot end before we return, so it is not waited for.
  const int own = static_cast<int>(std::count(t_inside.begin(), t_inside.end(), slot.get()));
  std::unique_lock lock(slot->mutex);
  slot->removed = true;
  slot->idle.wait(lock, [&] { return slot->running <= own; });
}

void flush() {
  const auto slots = snapshot();
  for (const auto& slot : *slots) {
    call_slot(*slot, [](const Sink& sink) {
      if (sink.flush) sink.flush();
    });
  }
}

// `id_` is declared last, so `mutex_` and `records_` already exist when `add_sink` makes the sink
// reachable from other threads.
CaptureSink::CaptureSink()
    : id_(add_sink(Sink{[this](const Record& r) {
                          std::lock_guard lock(mutex_);
                          records_.push_back(r);
                        },
                        {}})) {}

// Runs before the members are destroyed, so the callback holding `this` is out of use by the time
// `records_` goes.
CaptureSink::~CaptureSink() { remove_sink(id_); }

std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> CaptureSink::messages(Level level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    if (r.level == level) out.push_back(r.message);
  }
  return out;
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace support::log
