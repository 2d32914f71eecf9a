/*
 * Turns a fatal failure into one flushed log record and exit status 101. Uncaught exceptions
 * arrive through the terminate handler, which recovers their text and ends the process itself;
 * start-up failures arrive as a plain call that returns the status and leaves exiting to the
 * caller. Both build their record with the same formatter.
 */
#include <orvandel/startup/panic.hpp>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <sys/prctl.h>

#include <fmt/format.h>

#include <support/log/log.hpp>

namespace orvandel::startup {

namespace {

std::atomic<bool> g_installed = false;

std::string exception_text(std::exception_ptr e) {
  // std::terminate can run with no exception in flight, and rethrowing a null pointer is
  // undefined. The empty text later prints as "Box<Any>".
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? std::string(s) : std::string();
  } catch (...) {
    return {};
  }
}

[[noreturn]] void on_terminate() {
  const std::string text = exception_text(std::current_exception());
  support::log::error(panic_target, "{}", panic_message(current_thread_name(), text, "<unknown>", 0));
  // std::_Exit runs no destructors or atexit handlers, so a record still buffered would be lost
  // without this flush.
  support::log::flush();
  std::_Exit(panic_exit_status);
}

}  // namespace

std::string panic_message(std::string_view thread, std::string_view message, std::string_view file, unsigned line,
                          std::string_view backtrace) {
  return fmt::format("thread '{}' panicked at '{}': {}:{}{}", thread.empty() ? "<unnamed>" : thread,
                     message.empty() ? "Box<Any>" : message, file, line, backtrace);
}

std::string current_thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  // The main thread carries the program's name unless it was given another.
  if (::gettid() == ::getpid()) return "main";
  return name;
}

void install_panic_hook() {
  std::set_terminate(on_terminate);
  g_installed = true;
}

bool panic_hook_installed() { return g_installed.load(); }

int report_startup_failure(bool hooked, std::string_view message,
                           const std::function<void(std::string_view)>& write_stderr, std::source_location where) {
  // The caller decides through `hooked`; g_installed is not read here. Without the hook and with
  // an empty `write_stderr` nothing is printed, yet the status is returned.
  if (hooked) {
    support::log::error(panic_target, "{}",
                        panic_message(current_thread_name(), message, where.file_name(), where.line()));
    support::log::flush();
  } else if (write_stderr) {
    write_stderr(fmt::format("{}\n", message));
  }
  return panic_exit_status;
}

}  // namespace orvandel::startup
