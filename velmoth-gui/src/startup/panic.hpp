#pragma once
// The panic hook: from its installation on, a failure that ends a thread (an
// exception nobody caught, a start-up step that cannot go on) becomes one
// error record on target "panic",
//
//   thread '{name}' panicked at '{message}': {file}:{line}{backtrace}
//
// and the process ends with exit status 101. Before it is installed such a
// failure writes its message to the standard error stream only.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace orvandel::startup {

inline constexpr std::string_view panic_target = "panic";
inline constexpr int panic_exit_status = 101;

/// The record's message; `thread` empty counts as "<unnamed>", `message`
/// empty as "Box<Any>".
[[nodiscard]] std::string panic_message(std::string_view thread, std::string_view message, std::string_view file,
                                        unsigned line, std::string_view backtrace = {});

/// The calling thread's name, empty when it has none of its own.
[[nodiscard]] std::string current_thread_name();

/// Installs the hook as the handler of uncaught exceptions.
void install_panic_hook();
[[nodiscard]] bool panic_hook_installed();

/// Reports a failure that ends start-up the way a panic of the calling
/// thread is reported: the record (flushed) once the hook is installed
/// (`hooked`), else a line on `write_stderr`. Answers 101.
int report_startup_failure(bool hooked, std::string_view message,
                           const std::function<void(std::string_view)>& write_stderr,
                           std::source_location where = std::source_location::current());

}  // namespace orvandel::startup
