#pragma once
// The process-wide log. Code anywhere writes records with a target (its module
// path, such as "velmoth_vpm::environment::settings"), a level and a message;
// the filter decides which pass; every passing record is stamped with the time
// and handed, whole, to each installed sink.
//
//   support::log::info("velmoth_vpm::environment::settings", "loading took {}", text);
//   support::log::error("orvandel::commands", {.gui_toast = false}, "failed: {}", e);
//
// Filter: Error, Warn and Info pass for every target; Debug only for targets
// that begin with "velmoth"; Trace never. A record that does not pass is not
// formatted.
//
// Sinks may be called from any thread at the same time and must be safe for
// that. A sink is never entered again from its own call: a record logged by
// a sink (or by anything it calls) on that thread is dropped. Once
// `remove_sink` returns, the sink is not running on any other thread and is
// never called again. With no sink installed records go nowhere.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace support::log {

/// Severities, most severe first.
enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// "Error", "Warn", "Info", "Debug" or "Trace".
std::string_view level_name(Level level);

/// The optional keys a record may carry.
struct Keys {
  /// Show the record to the user as a toast (true), or never (false).
  std::optional<bool> gui_toast = std::nullopt;
  /// The project the record concerns.
  std::optional<std::string> project_path = std::nullopt;
};

struct Record {
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::optional<bool> gui_toast;
  std::optional<std::string> project_path;
  /// When the record was accepted, read on the thread that logged it.
  std::chrono::system_clock::time_point time;
};

/// Whether a record of this level and target passes the filter.
bool enabled(Level level, std::string_view target);

/// `text` with its control characters (C0, DEL and C1) written as escapes
/// ("\n", "\r", "\t", "\x1b", "\u{85}"), so that a value read from a file
/// never splits a record's line or steers a terminal. Sinks that write
/// records as lines of text pass each record's texts through it; records
/// keep them as logged (a toast shows the message as sent).
[[nodiscard]] std::string escape_control_characters(std::string text);

/// Logs a message that is already formatted (filter, time stamp, sinks).
void write(Level level, std::string_view target, Keys keys, std::string message);

template <class... A>
void log(Level level, std::string_view target, Keys keys, fmt::format_string<A...> format, A&&... args) {
  if (!enabled(level, target)) return;
  std::string message;
  try {
    message = fmt::format(format, std::forward<A>(args)...);
  } catch (const std::exception& e) {
    message = fmt::format("(log message could not be formatted: {})", e.what());
  }
  write(level, target, std::move(keys), std::move(message));
}

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> format, A&&... args) {
  log(level, target, Keys{}, format, std::forward<A>(args)...);
}

#define SUPPORT_LOG_LEVEL_FUNCTION(name, level)                                                   \
  template <class... A>                                                                          \
  void name(std::string_view target, fmt::format_string<A...> format, A&&... args) {             \
    log(level, target, Keys{}, format, std::forward<A>(args)...);                                \
  }                                                                                              \
  template <class... A>                                                                          \
  void name(std::string_view target, Keys keys, fmt::format_string<A...> format, A&&... args) {  \
    log(level, target, std::move(keys), format, std::forward<A>(args)...);                       \
  }

SUPPORT_LOG_LEVEL_FUNCTION(error, Level::Error)
SUPPORT_LOG_LEVEL_FUNCTION(warn, Level::Warn)
SUPPORT_LOG_LEVEL_FUNCTION(info, Level::Info)
SUPPORT_LOG_LEVEL_FUNCTION(debug, Level::Debug)
SUPPORT_LOG_LEVEL_FUNCTION(trace, Level::Trace)

#undef SUPPORT_LOG_LEVEL_FUNCTION

// ---- sinks ----

struct Sink {
  /// Receives every record that passed the filter.
  std::function<void(const Record&)> write;
  /// Optional: returns once everything written before the call is out.
  std::function<void()> flush;
};

using SinkId = std::uint64_t;

SinkId add_sink(Sink sink);
/// Removes a sink; unknown ids are ignored. Waits for calls of the sink that
/// are running on other threads to return.
void remove_sink(SinkId id);
/// Calls `flush` of every installed sink.
void flush();

/// Keeps every passing record while it exists; for tests.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  [[nodiscard]] std::vector<Record> records() const;
  /// The messages of the records of one level, in logging order.
  [[nodiscard]] std::vector<std::string> messages(Level level) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  SinkId id_;
};

}  // namespace support::log
