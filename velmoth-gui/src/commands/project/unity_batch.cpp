/*
 * Runs the editor once for a loaded project and turns its exit into the result of a long-running
 * command. `call_unity_for_migration` checks the arguments and loads the project while the caller
 * waits, then hands `run_editor` over as the task. That task starts the process, has
 * `OutputForwarding` read both pipes on the blocking pool, waits for the exit or a cancel, and
 * closes the output before it returns, so that no progress follows the result.
 */
#include <orvandel/commands/project/unity_batch.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include <support/json/value.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/long_running.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/unity_probe.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace json = support::json;
namespace process = platform::process;
using support::tasks::JoinHandle;
using support::tasks::Pool;

namespace {

using BatchContext = AsyncCommandContext<std::string>;
using BatchStart = AsyncStart<std::string, UnityBatchResult>;

/// Waits until every task has finished or `limit` has passed; true when all did.
bool wait_finished(std::vector<JoinHandle<void>>& tasks, process::Duration limit) {
  // Shared with the callbacks, because after a timeout the remaining tasks still finish and count
  // down when this function has long returned.
  struct Left {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
  };
  auto left = std::make_shared<Left>();
  // Set in full before the first callback is registered; counting up inside the loop could let an
  // early finish bring it to 0 while other tasks are still to be added.
  left->count = tasks.size();
  for (auto& task : tasks) {
    task.on_finished([left] {
      {
        std::lock_guard lock(left->mutex);
        --left->count;
      }
      left->changed.notify_all();
    });
  }
  std::unique_lock lock(left->mutex);
  return left->changed.wait_for(lock, limit, [&] { return left->count == 0; });
}

/// The editor's output, one forwarder per pipe on `blocking`, sent as the
/// call's progress until `close`.
class OutputForwarding {
 public:
  OutputForwarding(Pool& blocking, const BatchContext& context, std::initializer_list<int> fds) {
    const ProgressSender to_page = context.progress_sender();
    // Holds the gate by shared pointer, since a forwarder blocked in a read can outlive this
    // object. When the gate does not run the action, `sent` keeps its success value, so the
    // forwarder goes on emptying the pipe without logging errors.
    const UnityOutputSender send = [gate = gate_, to_page](const json::Value& payload) {
      std::expected<void, shell::EmitError> sent;
      (void)gate->pass([&] { sent = to_page(payload); });
      return sent;
    };
    // Each forwarder owns its descriptor and closes it when done.
    for (const int fd : fds) tasks_.push_back(blocking.spawn([fd, send] { forward_unity_output(fd, send); }));
  }

  /// Waits at most `limit` for both pipes to end, then lets nothing more out:
  /// a process left holding a pipe cannot add lines after the run's end.
  void finish(process::Duration limit) {
    (void)wait_finished(tasks_, limit);
    gate_->close();
  }

 private:
  std::shared_ptr<ProgressGate> gate_ = std::make_shared<ProgressGate>();
  std::vector<JoinHandle<void>> tasks_;
};

std::expected<UnityBatchResult, CommandError> run_editor(Pool& blocking, const UnityBatchLimits& limits,
                                                         const fs::path& unity, const fs::path& project,
                                                         BatchContext& context) {
  auto child = process::spawn(process::Command{
      .program = unity,
      .args = unity_batch_arguments(project),
      .in = process::Stdio::Null,
      .out = process::Stdio::Pipe,
      .err = process::Stdio::Pipe,
      .session = process::Session::OwnGroup,
  });
  if (!child) return std::unexpected(CommandError::from_error(child.error()));
  // Reading starts before the wait below: an editor that filled an unread pipe would block on
  // writing and never exit.
  OutputForwarding output(blocking, context, {child->take_stdout(), child->take_stderr()});

  // No time limit. The result has three cases: an error when waiting failed, an empty optional
  // when the stop came first, otherwise the exit status.
  auto exited = child->wait_for(std::nullopt, context.stop());
  // Cancelled (the page has its ":cancelled" and hears nothing more): the
  // editor and whatever it started go, and with them the pipes.
  if (exited && !*exited) (void)child->end(limits.terminate_grace);
  output.finish(limits.output_drain);
  context.check_stop();  // also for a cancel during the last lines
  if (!exited) return std::unexpected(CommandError::from_error(exited.error()));
  // Relies on `check_stop` not returning after a cancel, since the optional is empty then.
  const process::ExitStatus status = **exited;
  if (status.success()) return UnityBatchResult{};
  // A non-zero exit is a result, not an error; only a failed start or a failed wait gives a
  // `CommandError` here.
  return UnityBatchResult{status.to_string()};
}

}  // namespace

std::vector<std::string> unity_batch_arguments(const fs::path& project) {
  // "-logFile -" sends the log to standard output, which is what brings it into the pipe. The
  // folder is an argument of its own and no shell is involved, so spaces in it need no quoting.
  return {"-quit", "-batchmode", "-ignorecompilererrors", "-logFile", "-", "-projectPath", project.string()};
}

CommandResult call_unity_for_migration(Pool& blocking, const UnityBatchLimits& limits, Invocation& in) {
  auto channel = in.args.required_string("channel");
  if (!channel) return std::unexpected(std::move(channel.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  auto unity_path = in.args.required_string("unityPath");
  if (!unity_path) return std::unexpected(std::move(unity_path.error()));

  // The outer function may capture by reference because it runs during this call. A load failure
  // there becomes the command's own error, and no run is started.
  auto answer = run_async_command<std::string, UnityBatchResult>(
      in.workers, *channel, in.call.calling_window(), [&]() -> std::expected<BatchStart, CommandError> {
        auto project = load_project(
            [&](fs::path folder) {
              return support::tasks::run_blocking(
                  blocking, [folder] { return velmoth_vpm::unity_project::UnityProject::load(folder); });
            },
            fs::path(*project_path));
        if (!project) return std::unexpected(std::move(project.error()));
        return BatchStart::next(
            [&blocking, limits, unity = fs::path(*unity_path), folder = project->io.root()](BatchContext& context) {
              return run_editor(blocking, limits, unity, folder, context);
            });
      });
  if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace orvandel::commands::project
