/*
 * Creates the new folder before the command answers; a job then collects the source tree, copies
 * it with bounded parallelism and registers the result as a project. A loop on the job's thread
 * takes entries from a queue, waits for a permit and starts one pool operation per entry. A
 * finished folder queues its children, so a parent exists before anything is put into it. Loop and
 * operations share one run object, whose queue, running count and first failure are guarded by one
 * mutex; progress reports have a second one, so a slow report does not hold up the scheduling.
 */
#include <orvandel/commands/environment/projects/copy.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/records.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Pool;
using utils::BackupFileTree;

namespace {

// Answered by both commands, the plain copy too, whatever the reason the folder could not be made.
constexpr std::string_view migration_folder_failure = "failed to create a new folder for migration";

// Takes the errno value as an argument because later library calls may overwrite it. The kind
// worked out here is what callers compare with `AlreadyExists`.
IoError os_error(int err) {
  const std::error_code code(err, std::generic_category());
  return IoError(support::error::kind_of(code), code.message());
}

/// Closes a descriptor when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over without closing it; the -1 left behind makes the destructor do
  // nothing.
  int release() { return std::exchange(fd, -1); }
};

std::expected<void, IoError> copy_bytes(int in, int out) {
  // In the kernel while the file system allows it, by reads and writes after.
  for (;;) {
    // Null offsets make the kernel move both file positions along. If the loop breaks off after
    // part of the file, the reads and writes below therefore continue where this call stopped. One
    // call asks for at most 1 GiB, so larger files take several turns.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    // These codes say that the call does not work for this pair of files, such as two different
    // file systems, and not that the data cannot be copied. Other errors, a full disk for example,
    // end the copy.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) break;
    return std::unexpected(os_error(errno));
  }
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return {};
    // A write may take less than it was offered: if 40000 of 65536 bytes are written, the next
    // turn offers the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error(errno));
      }
      // Without this a write that makes no progress would repeat forever.
      if (w == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "write zero"));
      done += w;
    }
  }
}

// Folders add only what is inside them, so an empty folder counts 0, and a folder with two files
// and a subfolder holding one file gives 3.
std::uint64_t count_files_below(const BackupFileTree& node) {
  std::uint64_t n = 0;
  for (const BackupFileTree& child : node.children) n += child.is_file() ? 1 : count_files_below(child);
  return n;
}

/// What one copy shares with the operations it started; they keep it alive
/// when the copy ends before them.
struct CopyRun {
  CopyRun(Pool& blocking, CopyOperations operations, std::size_t parallelism,
          std::shared_ptr<const BackupFileTree> tree, fs::path destination, FileCopied on_copied)
      : blocking(blocking),
        operations(std::move(operations)),
        tree(std::move(tree)),
        destination(std::move(destination)),
        on_copied(std::move(on_copied)),
        permits(parallelism) {}

  // Held by reference, unlike the members below, so the pool must outlive the operations started
  // on it.
  Pool& blocking;
  // The run has its own operations, destination and callback, because an operation may still be
  // using them after `copy_tree` has returned.
  CopyOperations operations;
  std::shared_ptr<const BackupFileTree> tree;
  fs::path destination;
  FileCopied on_copied;
  /// First come, first served: the order in which entries leave `waiting`.
  support::tasks::Semaphore permits;

  std::mutex mutex;
  // The `_any` variant is needed because its wait also accepts a stop token.
  std::condition_variable_any changed;
  /// Entries whose folder exists, in the order they ask for a permit.
  std::deque<const BackupFileTree*> waiting;
  /// Entries taken from `waiting` whose operation has not ended.
  std::size_t running = 0;
  // Keeps the first failure only and is not reset: once set, no further entry starts.
  std::optional<IoError> failure;

  std::atomic<std::uint64_t> proceed{0};
  /// Set (under `report_mutex`) once the copy has ended early: no report after it.
  std::mutex report_mutex;
  bool ended = false;

  // The root has an empty relative path; joining that would only add a trailing separator to the
  // destination.
  [[nodiscard]] fs::path target(const BackupFileTree& node) const {
    return node.relative_path.empty() ? destination : destination / node.relative_path;
  }

  // Waits for a report that is being made and blocks later ones, so the callback is not called
  // again once this returns.
  void end_reports() {
    std::lock_guard lock(report_mutex);
    ended = true;
  }
};

/// One started operation. The permit goes before the run it belongs to.
struct Operation {
  // Members are destroyed in reverse order, so this must stay declared before the permit, whose
  // semaphore lives in the run.
  std::shared_ptr<CopyRun> run;
  support::tasks::Permit permit;
  const BackupFileTree* node = nullptr;
};

// Runs on a pool thread. The file-system step is done without a lock; its outcome is then
// published to the scheduling loop under the run's mutex.
void perform(Operation& op) {
  CopyRun& run = *op.run;
  const BackupFileTree& node = *op.node;
  std::expected<void, IoError> done;
  if (node.is_file()) {
    done = run.operations.copy_file(node.source_path, run.target(node));
  } else {
    done = run.operations.create_folder(run.target(node));
    // The command has already created the root folder before the copy starts, so finding it there
    // is the normal case.
    if (!done && done.error().kind == ErrorKind::AlreadyExists) done = {};
  }

  std::uint64_t proceed = 0;
  bool counted_out = false;
  {
    std::lock_guard lock(run.mutex);
    if (!done) {
      if (!run.failure) run.failure = std::move(done.error());
    } else if (!node.is_file()) {
      for (const BackupFileTree& child : node.children) run.waiting.push_back(&child);
    } else {
      // Numbers start at 1, which leaves 0 to mean that there is nothing to report: a folder, or a
      // failed entry.
      proceed = run.proceed.fetch_add(1) + 1;
    }
    // A copied file stays running until its report is out, so that the copy
    // never ends (and its caller never goes) with a report still to come.
    if (proceed == 0 || !run.on_copied) {
      // For a folder this must happen under the same lock that queued its children. Otherwise the
      // loop could see nothing running and nothing waiting, and end the copy too early.
      --run.running;
      counted_out = true;
    }
  }
  // Only now: an entry that takes this permit sees the failure, if any.
  op.permit.release();
  run.changed.notify_all();
  if (counted_out) return;
  {
    // The callback runs with this mutex held: reports come one at a time, and `end_reports` cannot
    // return in the middle of one.
    std::lock_guard lock(run.report_mutex);
    if (!run.ended) run.on_copied(proceed, node.relative_path);
  }
  {
    std::lock_guard lock(run.mutex);
    --run.running;
  }
  run.changed.notify_all();
}

}  // namespace

CopyOperations CopyOperations::native() { return CopyOperations{create_folder_once, copy_file_replacing}; }

std::expected<void, IoError> create_folder_once(const fs::path& folder) {
  // The mode is narrowed by the process's umask. A missing parent is an error, since only the last
  // level is created.
  if (::mkdir(folder.c_str(), 0777) != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<void, IoError> copy_file_replacing(const fs::path& from, const fs::path& to) {
  // Not blocking on the open: a pipe or a device is refused, not waited for.
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.fd < 0) return std::unexpected(os_error(errno));
  // The type is read from the open descriptor and not from the path, so the file judged is the
  // file copied.
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError(ErrorKind::InvalidInput, "not a regular file"));
  (void)::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

  const mode_t mode = st.st_mode & 07777;
  // The owner's write bit is added for the time of the copy only: a source with mode 0444 is
  // created with 0644 at most, and `fchmod` below sets 0444 again.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode | S_IWUSR));
  if (out.fd < 0) return std::unexpected(os_error(errno));
  if (auto copied = copy_bytes(in.fd, out.fd); !copied) return copied;
  // A file that was there before keeps its own bits unless set again.
  if (::fchmod(out.fd, mode) != 0) return std::unexpected(os_error(errno));
  // Set after the last write, because writing would change the modification time again.
  const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
  if (::futimens(out.fd, times.data()) != 0) return std::unexpected(os_error(errno));
  // Closed by hand because closing can still report a failed write, which the destructor would
  // drop.
  if (::close(out.release()) != 0) return std::unexpected(os_error(errno));
  return {};
}

// Eight processors give 16 operations at once.
std::size_t copy_parallelism(unsigned processors) { return processors == 0 ? 4 : std::size_t{2} * processors; }

std::optional<fs::path> create_migration_folder(const CopyOperations& operations, const fs::path& source) {
  // "/p/World/" has an empty last component as a path; without the trailing slash it is "World". A
  // lone "/" is kept and then refused below for having no name.
  std::string text = source.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path path(text);
  const fs::path name = path.filename();
  const fs::path parent = path.parent_path();
  if (name.empty() || name == "." || name == ".." || parent.empty()) return std::nullopt;
  const std::string base = name.string() + "-Migrated";
  // For "/p/World" this tries "World-Migrated", then "World-Migrated-1" up to "World-Migrated-99".
  // Creating the folder is itself the test for a free name, so no other program can take the name
  // between a check and the creation.
  for (int n = 0; n < 100; ++n) {
    const fs::path candidate = parent / (n == 0 ? base : fmt::format("{}-{}", base, n));
    if (operations.create_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

std::uint64_t count_files(const BackupFileTree& tree) { return count_files_below(tree); }

// The scheduling loop blocks the calling thread until the copy ends; only the single operations go
// to the pool.
std::expected<void, IoError> copy_tree(Pool& blocking, const CopyOperations& operations, std::size_t parallelism,
                                       std::shared_ptr<const BackupFileTree> tree, const fs::path& destination,
                                       FileCopied on_copied, std::stop_token stop) {
  auto run = std::make_shared<CopyRun>(blocking, operations, parallelism, std::move(tree), destination,
                                       std::move(on_copied));
  // The root is the first entry, and the rest of the tree follows from finished folders queuing
  // their children.
  run->waiting.push_back(run->tree.get());
  const auto stopped = [&] {
    run->end_reports();
    return std::unexpected(IoError(ErrorKind::Interrupted, "copy cancelled"));
  };
  for (;;) {
    const BackupFileTree* next = nullptr;
    {
      std::unique_lock lock(run->mutex);
      // Wakes for a failure, for an entry to start, or when nothing runs any more; a stop request
      // ends the wait too and is looked at first, so it wins over a failure.
      run->changed.wait(lock, stop, [&] { return run->failure || !run->waiting.empty() || run->running == 0; });
      if (stop.stop_requested()) return stopped();
      if (run->failure) {
        IoError failure = *run->failure;
        // Ending the reports may have to wait for one in progress, and running operations need
        // this lock to finish.
        lock.unlock();
        run->end_reports();
        return std::unexpected(std::move(failure));
      }
      if (run->waiting.empty()) return {};  // nothing runs and nothing waits: done
      next = run->waiting.front();
      run->waiting.pop_front();
      // Counted before the operation is even queued in the pool; otherwise the next turn could
      // find nothing waiting and nothing running while this entry is still to be done.
      ++run->running;
    }
    // Waits without holding the mutex, because running operations need it before they can give
    // their permits back.
    auto permit = run->permits.acquire(1, stop);
    if (!permit) return stopped();
    {
      // A failure while this entry waited: it never starts.
      std::lock_guard lock(run->mutex);
      if (run->failure) {
        // Takes back the count made above; the next turn then finds the failure and returns it.
        --run->running;
        continue;
      }
    }
    auto op = std::make_shared<Operation>(Operation{run, std::move(*permit), next});
    (void)blocking.spawn([op] { perform(*op); });
  }
}

namespace {

using CopyStart = AsyncStart<FileProgress64, std::string>;
using CopyContext = AsyncCommandContext<FileProgress64>;

std::expected<std::string, CommandError> run_project_copy(CopyContext& context, const ProjectRegistry& registry,
                                                          const ProjectCopyOptions& options, const std::string& source,
                                                          const std::string& new_path) {
  const ProjectListServices& services = registry.services;
  support::log::info(projects_target, "copying project for migration: {} -> {}", source, new_path);

  auto collected = support::tasks::run_blocking(*services.blocking, [&] {
    return utils::collect_backup_files(source, utils::CollectOptions{}, *services.blocking);
  });
  if (!collected) return std::unexpected(CommandError::from_error(collected.error()));
  auto tree = std::make_shared<const BackupFileTree>(std::move(*collected));
  // Counted once before copying, so each progress event of this copy carries the same total.
  const std::uint64_t total = count_files(*tree);
  support::log::info(projects_target, "collecting files for copy finished, total files: {}", total);

  const std::size_t parallelism = copy_parallelism(options.processors ? options.processors() : 0);
  support::log::info(projects_target, "Copying project with parallelism: {}", parallelism);

  // The callback takes its own copy of the sender, since operations still running may outlive this
  // function's locals.
  ProgressSender send = context.progress_sender();
  auto copied = copy_tree(
      *services.blocking, options.operations, parallelism, tree, new_path,
      [send, total](std::uint64_t proceed, const std::string& relative) {
        (void)send(FileProgress64{total, proceed, relative}.to_json());  // a failed send is ignored
      },
      context.stop());
  // A stop is looked at before the result, because it shows up there too, as an `Interrupted`
  // error.
  context.check_stop();
  if (!copied) return std::unexpected(CommandError::from_error(copied.error()));

  support::log::info(projects_target, "copied project for migration. adding to project list");
  // Loads the copy and not the source, so the record added below describes the new folder.
  auto project = load_project(
      [&](fs::path folder) {
        return support::tasks::run_blocking(*services.blocking, [&] { return services.load_project(folder); });
      },
      fs::path(new_path));
  if (!project) return std::unexpected(std::move(project.error()));
  context.check_stop();

  auto saved = register_projects(registry, [&](velmoth_litedb::ProjectDatabase& database)
                                               -> std::expected<ProjectChange, CommandError> {
    if (auto added = env::add_project(database.db, *project); !added) {
      return std::unexpected(CommandError::from_error(added.error()));
    }
    return ProjectChange::Save;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return new_path;  // the database closes here
}

/// Starts the job for a folder that `make_folder` creates (its path, or none).
CommandResult start_copy(Invocation& in, const ProjectCopyOptions& options, const std::string& channel,
                         const std::string& source,
                         const std::function<std::optional<std::string>(const ProjectListServices&)>& make_folder) {
  auto registry = project_registry(in);
  if (!registry) return std::unexpected(registry.error());
  auto answer = run_async_command<FileProgress64, std::string>(
      in.workers, channel, in.call.calling_window(), [&]() -> std::expected<CopyStart, CommandError> {
        // Runs while the command is still being answered, which is why the folder exists by the
        // time the interface hears "Started".
        auto folder = make_folder(registry->services);
        if (!folder) return std::unexpected(CommandError::unrecoverable_message(std::string(migration_folder_failure)));
        // The job may run after this function has returned, so it captures its values by copy;
        // `make_folder` is used only before that.
        return CopyStart::next([registry = *registry, options, source, new_path = *folder](CopyContext& context) {
          return run_project_copy(context, registry, options, source, new_path);
        });
      });
  if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace

void define_project_copy_arms(Dispatcher& dispatcher, ProjectCopyOptions options) {
  (void)dispatcher.define("environment_copy_project", [options](Invocation& in) -> CommandResult {
    // Looked up here only to report a missing state ahead of a bad argument; `start_copy` fetches
    // the registry again for its own use.
    if (auto registry = project_registry(in); !registry) return std::unexpected(registry.error());
    auto channel = in.args.required_string("channel");
    if (!channel) return std::unexpected(channel.error());
    auto source = in.args.required_string("sourcePath");
    if (!source) return std::unexpected(source.error());
    auto new_path = in.args.required_string("newPath");
    if (!new_path) return std::unexpected(new_path.error());
    return start_copy(in, options, *channel, *source, [&](const ProjectListServices& services) -> std::optional<std::string> {
      auto made = support::tasks::run_blocking(*services.blocking,
                                               [&] { return options.operations.create_folder(*new_path); });
      if (!made) return std::nullopt;
      return *new_path;
    });
  });
  (void)dispatcher.define("environment_copy_project_for_migration", [options](Invocation& in) -> CommandResult {
    if (auto registry = project_registry(in); !registry) return std::unexpected(registry.error());
    auto channel = in.args.required_string("channel");
    if (!channel) return std::unexpected(channel.error());
    auto source = in.args.required_string("sourcePath");
    if (!source) return std::unexpected(source.error());
    return start_copy(in, options, *channel, *source, [&](const ProjectListServices& services) -> std::optional<std::string> {
      auto made = support::tasks::run_blocking(
          *services.blocking, [&] { return create_migration_folder(options.operations, *source); });
      if (!made || !*made) return std::nullopt;
      return (*made)->string();
    });
  });
}

}  // namespace orvandel::commands::environment::projects
