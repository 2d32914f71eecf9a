/*
 * Applies a theme by running Blender once in the background on a temporary script and judging the
 * run by its exit code and output. Names, program, extensions folder and theme XML are settled
 * first, and only then is the script written, so a request that fails those checks creates no
 * script folder. The run waits on the pool, comes back as a value that tells how it ended, and the
 * script folder is removed before that value is looked at. From the start message on, each outcome
 * is both sent as an activity event and returned; earlier failures are only returned.
 */
#include <orvandel/commands/blender/theme_apply.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <platform/process/capture.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/theme_xml.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace process = platform::process;
using support::error::IoError;

/// The private folder of one theme run and the script in it; both go when
/// the value does.
class ThemeScriptFolder {
 public:
  /// Makes the folder in the system's temporary folder and writes the
  /// script into it, created exclusively without following a link.
  static std::expected<ThemeScriptFolder, IoError> create(std::string_view version) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(IoError::from_code(ec, "could not find the temporary folder"));
    // `mkdtemp` replaces the six X characters in place, so it needs a writable buffer, and
    // afterwards `pattern` holds the real path.
    std::string pattern = (temp / "orvandel-theme-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(IoError::from_errno(errno, fmt::format("could not create a folder in {}", temp.string())));
    }
    // The value owns the folder from here on, so the failing return below removes it through the
    // destructor.
    ThemeScriptFolder made{fs::path(pattern)};
    // `version` becomes part of a file name, so it must not hold a path separator; `apply_theme`
    // passes the key that `listed_or_safe_key` returned.
    made.script_ = made.folder_ / fmt::format("orvandel-apply-theme-{}.py", version);
    if (auto written = write_new_file(made.script_, theme_script); !written) {
      return std::unexpected(std::move(written.error()));
    }
    return made;
  }

  // The source's folder is emptied explicitly, because a moved-from path has no guaranteed value
  // and the source's destructor would otherwise be able to delete the folder just handed on.
  ThemeScriptFolder(ThemeScriptFolder&& other) noexcept
      : folder_(std::exchange(other.folder_, {})), script_(std::move(other.script_)) {}
  // Without assignment a value never has to give up a folder it already owns.
  ThemeScriptFolder& operator=(ThemeScriptFolder&&) = delete;
  ThemeScriptFolder(const ThemeScriptFolder&) = delete;
  ThemeScriptFolder& operator=(const ThemeScriptFolder&) = delete;
  ~ThemeScriptFolder() { remove(); }

  // Still returns the path after `remove`, when the file may no longer exist.
  [[nodiscard]] const fs::path& script() const { return script_; }

  /// Removes the folder with the script; a failure is ignored.
  void remove() {
    // An empty path means there is nothing to remove. This makes a second call harmless, such as
    // the destructor's after the explicit call in `apply_theme`.
    if (folder_.empty()) return;
    (void)support::fs::remove_tree(folder_);
    folder_.clear();
  }

 private:
  explicit ThemeScriptFolder(fs::path folder) : folder_(std::move(folder)) {}

  static std::expected<void, IoError> write_new_file(const fs::path& file, std::string_view text) {
    // Reads `errno` when called, so nothing that may change it can stand between the failing call
    // and this one.
    const auto failed = [&] { return std::unexpected(IoError::from_errno(errno, "failed to write " + file.string())); };
    // O_CLOEXEC keeps the descriptor out of child processes, and mode 0600 limits the file to its
    // owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failed();
    // `write` may take only part of the text: if 100 of 300 bytes are written, the next round
    // starts at byte 100 with 200 left.
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no `errno`, so one is supplied for the message; going round
        // again could loop forever.
        if (n == 0) errno = EIO;
        // `close` may overwrite `errno`, so the write's own error is kept across it.
        const int err = errno;
        ::close(fd);
        errno = err;
        return failed();
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    // A delayed write error can show up only at `close`, so its result counts as part of the
    // write.
    if (::close(fd) != 0) return failed();
    return {};
  }

  fs::path folder_;
  fs::path script_;
};

// The result of sending is dropped, so an undelivered message never changes the outcome of the
// command.
void send_activity(shell::App& app, std::string message) {
  (void)records::emit_blender_activity_event(app, {.message = std::move(message)});
}

/// What the background run left: not started, stopped at the limit, failed
/// while it was read, or ended.
struct ThemeRun {
  // `run` holds an error for the first three and a value for `Ended`. `Ended` says nothing about
  // success; the exit code and output are judged later.
  enum class End { NotStarted, TimedOut, Failed, Ended };
  End end = End::Ended;
  std::expected<process::CapturedRun, IoError> run;
};

// Blocks until the child has ended or the limit stops it, so it belongs on the blocking pool.
ThemeRun run_captured(const process::Command& command, process::Duration limit) {
  auto child = process::spawn(process::captured(command));
  if (!child) return {ThemeRun::End::NotStarted, std::unexpected(std::move(child.error()))};
  auto run = process::capture(*child, limit);
  if (run) return {ThemeRun::End::Ended, std::move(run)};
  // A timeout is told apart by comparing with the error built from the same program and limit; if
  // either differed, it would be reported as `Failed`. The comparison must come before `run` is
  // moved.
  const bool timed_out = run.error() == process::time_limit_error(child->program(), limit);
  return {timed_out ? ThemeRun::End::TimedOut : ThemeRun::End::Failed, std::move(run)};
}

/// The text of an output stream; empty when it is not UTF-8.
std::string utf8_or_empty(std::string text) {
  // The text is dropped whole, not repaired. For standard output the marker goes with it, so such
  // a run counts as not applied.
  if (!support::text::is_valid_utf8(text)) text.clear();
  return text;
}

}  // namespace

std::expected<void, CommandError> apply_theme(shell::App& app, support::tasks::Pool& blocking,
                                              std::string_view folder_arg, std::string_view theme_arg,
                                              process::Duration limit) {
  using orvandel::blender::blender_target;
  auto folder = orvandel::blender::listed_or_safe_key(folder_arg);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto theme_id = orvandel::blender::validate_extension_id(theme_arg);
  if (!theme_id) return std::unexpected(std::move(theme_id.error()));

  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const std::optional<fs::path> build = orvandel::blender::find_blender_exe(*versions / *folder);
  if (!build)
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("Blender {} isn't installed.", *folder)));
  // Despite its name, `find_blender_exe` gives the folder that holds the program, so the program's
  // name is appended here.
  const fs::path program = *build / std::string(orvandel::blender::blender_program_name);
  auto extensions = orvandel::blender::version_extensions_dir(*folder);
  if (!extensions) return std::unexpected(CommandError::from_error(extensions.error()));

  auto library = orvandel::blender::library_dir("theme");
  if (!library) return std::unexpected(CommandError::from_error(library.error()));
  std::optional<fs::path> xml = orvandel::blender::theme_xml_or_installed(
      orvandel::blender::find_theme_xml(*library / *theme_id), *folder, *theme_id);
  if (!xml) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("No theme XML found in {}; this extension may not be a theme.", *theme_id)));
  }

  auto script = ThemeScriptFolder::create(*folder);
  if (!script) return std::unexpected(CommandError::from_error(script.error()));
  // Logged before `xml` is moved into the command below.
  support::log::debug(blender_target, "Theme apply: version={}, exe={}, theme_xml={}, script={}", *folder,
                      program.string(), xml->string(), script->script().string());
  send_activity(app, fmt::format("Applying theme {} to Blender {}\u2026", *theme_id, *folder));

  // Blender handles its arguments in order, so `--background` has to come before `--python`.
  process::Command command{.program = program,
                           .args = {"--background", "--python", script->script().string()},
                           .in = process::Stdio::Inherit,
                           .env = {{"BLENDER_USER_EXTENSIONS", extensions->string()}}};
  command = orvandel::blender::set_theme_xml_env(std::move(command), std::move(*xml));

  // The job borrows `command` and `limit` from this frame, which must stay alive until the call
  // returns.
  auto outcome = support::tasks::run_blocking(blocking, [&] { return run_captured(command, limit); });
  // Not earlier, since Blender reads the script during the run, and not later, so that each of the
  // branches below leaves it removed.
  script->remove();
  // The pool's job itself failed and left no `ThemeRun`; a failure to start or read Blender
  // arrives in the switch instead.
  if (!outcome) {
    const std::string text = outcome.error().to_string();
    send_activity(app, fmt::format("Failed to run Blender to apply the theme: {}", text));
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Failed to run Blender to apply the theme: {}", text)));
  }
  switch (outcome->end) {
    case ThemeRun::End::NotStarted: {
      const std::string text = outcome->run.error().to_string();
      send_activity(app, fmt::format("Couldn't run Blender to apply the theme: {}", text));
      return std::unexpected(
          CommandError::unrecoverable_message(fmt::format("Failed to run Blender to apply the theme: {}", text)));
    }
    case ThemeRun::End::TimedOut:
      send_activity(app, "Timed out applying the theme");
      return std::unexpected(CommandError::unrecoverable_message(
          "Timed out applying the theme. Enable it manually in Blender's Extensions tab."));
    case ThemeRun::End::Failed: {
      const std::string text = outcome->run.error().to_string();
      send_activity(app, fmt::format("Failed to run Blender to apply the theme: {}", text));
      return std::unexpected(
          CommandError::unrecoverable_message(fmt::format("Failed to run Blender to apply the theme: {}", text)));
    }
    // The only case that goes on, which is why `run` can be dereferenced below without a check.
    case ThemeRun::End::Ended: break;
  }

  process::CapturedRun& run = *outcome->run;
  const std::string out = utf8_or_empty(std::move(run.out));
  const std::string err = utf8_or_empty(std::move(run.err));
  // Exit code 0 is not enough, because Blender can exit with 0 after a Python error in the script.
  // The marker is printed last, after the preferences are saved, so a script that stopped early
  // lacks it. For a file `dark.xml` the line is "ORVANDEL_THEME_OK dark.xml", and it may stand
  // anywhere in the output.
  if (run.status.success() && out.find(theme_ok_marker) != std::string::npos) {
    support::log::info(blender_target, "Applied Blender theme {} to Blender {}", *theme_id, *folder);
    support::log::debug(blender_target, "Theme apply stdout for {} / {}: {}", *theme_id, *folder, out);
    send_activity(app, fmt::format("Theme {} applied to Blender {}", *theme_id, *folder));
    return {};
  }
  // Blender's error output goes to the log only; the user gets the short advice below.
  support::log::warn(blender_target, "Couldn't apply Blender theme {} to Blender {}: exit {}, stderr: {}", *theme_id,
                     *folder, run.status.to_string(), err);
  send_activity(app, fmt::format("Theme {} didn't apply. Enable it manually in Blender's Extensions tab", *theme_id));
  return std::unexpected(CommandError::unrecoverable_message(
      "Blender couldn't apply the theme. Enable it manually in Blender's Extensions tab."));
}

}  // namespace orvandel::commands::blender
