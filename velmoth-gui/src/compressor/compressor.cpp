#include <orvandel/compressor/compressor.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <platform/os/lock_call.hpp>
#include <support/log/log.hpp>
#include <support/meta/overloaded.hpp>
#include <support/zip/writer.hpp>

namespace orvandel::compressor {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Permit;
using support::tasks::Sender;

namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::expected<int, IoError> open_for_reading(const fs::path& path) {
  // Non-blocking, so that a FIFO planted in the tree cannot hold the worker;
  // for a regular file the flag changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to open " + path.string()));
  return fd;
}

IoError not_regular(const fs::path& path) {
  return IoError(ErrorKind::InvalidInput, path.string() + " is not a regular file");
}

// Reads until `out` is full or the file ends; the number of bytes read.
std::expected<std::size_t, IoError> read_up_to(int fd, std::span<std::byte> out, const fs::path& path) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, "failed to read " + path.string()));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::expected<void, IoError> write_all(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, "failed to write a spool file"));
    }
    if (n == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "failed to write a spool file: write zero"));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// A spool file beside the archive. Its name goes at once: the open
// descriptor is all that is left of it, so nothing remains on disk whatever
// way the run ends.
std::expected<UniqueFd, IoError> create_spool(const RunContext& run, std::uint64_t sequence) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = attempt == 0 ? fmt::format(".{}.{}.spool", run.spool_stem, sequence)
                                          : fmt::format(".{}.{}-{}.spool", run.spool_stem, sequence, attempt);
    const fs::path path = run.spool_folder / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(path.c_str());
      return UniqueFd(fd);
    }
    if (errno != EEXIST || attempt >= 100) {
      return std::unexpected(IoError::from_errno(errno, "failed to create the spool file " + path.string()));
    }
  }
}

struct DeflateStream {
  z_stream z{};
  bool ready = false;
  ~DeflateStream() {
    if (ready) deflateEnd(&z);
  }
};

struct Spooled {
  SpoolFile file;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t crc32 = 0;
};

// Reads `size` bytes of `src` in chunks into a spool file, deflated or as
// they are, with the CRC-32 and size counted on the way. None when the run
// was stopped meanwhile.
std::expected<std::optional<Spooled>, IoError> spool(RunContext& run, const FileJob& job, int src,
                                                     std::uint64_t size) {
  auto out = create_spool(run, job.sequence);
  if (!out) return std::unexpected(std::move(out.error()));
  const bool deflating = run.method == Method::Deflate;
  DeflateStream stream;
  if (deflating) {
    if (deflateInit2(&stream.z, run.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return std::unexpected(IoError(ErrorKind::Other, "failed to set up the Deflate encoder"));
    }
    stream.ready = true;
  }
  auto in_buffer = std::make_unique_for_overwrite<std::byte[]>(spool_chunk);
  auto out_buffer = deflating ? std::make_unique_for_overwrite<std::byte[]>(spool_chunk) : nullptr;
  std::uint64_t written = 0;
  std::uint32_t crc = 0;

  // Runs the encoder over what it was given and writes what comes out.
  const auto pump = [&](int flush) -> std::expected<void, IoError> {
    for (;;) {
      stream.z.next_out = reinterpret_cast<Bytef*>(out_buffer.get());
      stream.z.avail_out = static_cast<uInt>(spool_chunk);
      const int rc = deflate(&stream.z, flush);
      if (rc == Z_STREAM_ERROR) return std::unexpected(IoError(ErrorKind::Other, "the Deflate encoder failed"));
      const std::size_t produced = spool_chunk - stream.z.avail_out;
      if (auto w = write_all(out->get(), std::span(out_buffer.get(), produced)); !w) return w;
      written += produced;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : stream.z.avail_out != 0) return {};
    }
  };

  std::uint64_t read_total = 0;
  while (read_total < size) {
    if (run.abort.stop_requested()) return std::nullopt;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(spool_chunk, size - read_total));
    auto got = read_up_to(src, std::span(in_buffer.get(), want), job.source_path);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;  // the file got shorter: what was there is the content
    const std::span<const std::byte> piece(in_buffer.get(), *got);
    crc = support::zip::crc32_of(piece, crc);
    read_total += *got;
    if (deflating) {
      stream.z.next_in = reinterpret_cast<Bytef*>(in_buffer.get());
      stream.z.avail_in = static_cast<uInt>(*got);
      if (auto r = pump(Z_NO_FLUSH); !r) return std::unexpected(std::move(r.error()));
    } else {
      if (auto w = write_all(out->get(), piece); !w) return std::unexpected(std::move(w.error()));
      written += *got;
    }
  }
  if (deflating) {
    stream.z.next_in = nullptr;
    stream.z.avail_in = 0;
    if (auto r = pump(Z_FINISH); !r) return std::unexpected(std::move(r.error()));
  }
  return Spooled{SpoolFile(out->release(), written), read_total, crc};
}

// The permits of `bytes` without the budget's cap.
std::uint64_t permits_of(std::uint64_t bytes) {
  const std::uint64_t n = std::min<std::uint64_t>(bytes / bytes_per_permit, max_permits);
  return n == max_permits ? n : n + 1;
}

}  // namespace

std::string CompressError::to_string() const {
  return std::visit(support::meta::Overloaded{
                        [](const Io& e) { return e.error.to_string(); },
                        [](const Zip& e) { return e.error.to_string(); },
                        [](const TaskFailed& e) { return e.error.to_string(); },
                        [](const BudgetClosed&) { return std::string("semaphore closed"); },
                    },
                    error);
}

std::uint64_t file_permits(std::uint64_t bytes, std::uint64_t budget) { return std::min(permits_of(bytes), budget); }

std::uint64_t kept_permits(std::uint64_t held, std::uint64_t data_size) {
  const std::uint64_t k = permits_of(data_size);
  return k <= held ? k : held;
}

void RunContext::entry_done(const std::string& name) {
  const std::uint64_t n = done.fetch_add(1) + 1;
  if (!progress) return;
  std::lock_guard lock(progress_mutex);
  if (abort.stop_requested()) return;
  (void)progress->emit({total, n, name});
}

std::expected<void, IoError> compress_file(RunContext& run, FileJob job, Permit permits, Sender<ArchiveMessage> sender) {
  // Unless the entry is handed over, the writer hears that it is lost and
  // the run ends: on a failure, on a stop, and on an exception alike.
  struct Handover {
    RunContext& run;
    const Sender<ArchiveMessage>& sender;
    std::uint64_t sequence;
    bool done = false;
    ~Handover() {
      if (done) return;
      run.abort.request_stop();
      (void)sender.send(LostEntry{sequence});
    }
  } handover{run, sender, job.sequence};

  if (run.abort.stop_requested()) return {};
  auto opened = run.open_source ? run.open_source(job.source_path) : open_for_reading(job.source_path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  UniqueFd src(*opened);
  struct stat st{};
  if (::fstat(src.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "failed to read metadata of " + job.source_path.string()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(job.source_path));
  const auto size = static_cast<std::uint64_t>(st.st_size);

  EntryPayload payload;
  if (job.spool || size > run.spool_threshold) {
    auto spooled = spool(run, job, src.get(), size);
    if (!spooled) return std::unexpected(std::move(spooled.error()));
    if (!*spooled) return {};  // stopped
    payload.data = std::move((*spooled)->file);
    payload.uncompressed_size = (*spooled)->uncompressed_size;
    payload.crc32 = (*spooled)->crc32;
  } else {
    // The content as it is when opened: what is appended meanwhile is left out.
    std::vector<std::byte> content(static_cast<std::size_t>(size));
    auto got = read_up_to(src.get(), content, job.source_path);
    if (!got) return std::unexpected(std::move(got.error()));
    content.resize(*got);
    payload.crc32 = support::zip::crc32_of(content);
    payload.uncompressed_size = content.size();
    if (run.method == Method::Deflate) {
      std::vector<std::byte> encoded = support::zip::deflate_buffer(content, run.level);
      content = {};
      payload.data = std::move(encoded);
    } else {
      payload.data = std::move(content);
    }
  }
  src.reset();

  // Spooled data holds no memory; in-memory data keeps what its size takes.
  const bool in_memory = std::holds_alternative<std::vector<std::byte>>(payload.data);
  permits.shrink_to(in_memory ? kept_permits(permits.count(), payload.data_size()) : 0);
  payload.permit = std::move(permits);

  handover.done = true;
  // When the writer is gone the entry (and its permits) is dropped here.
  ArchiveEntry entry{job.sequence, job.name, std::move(payload)};
  if (run.store_modes) entry.unix_mode = static_cast<std::uint32_t>(st.st_mode);
  (void)sender.send(std::move(entry));
  run.entry_done(job.name);
  return {};
}

namespace {

// The archive file of a run: a hidden partial file beside the archive's
// place, which only a finished run gives the archive's name; a run that
// fails removes it. Only the file this run created is removed: the path must
// still name the same file.
class ArchiveFile {
 public:
  ArchiveFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {
    struct stat st{};
    if (::fstat(fd, &st) == 0) identity_ = std::pair(st.st_dev, st.st_ino);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() {
    fd_.reset();
    if (!kept_) remove();
  }

  /// Flushes and closes the file and gives it the first free name of
  /// `destination`, "{stem}-1{extension}", "{stem}-2{extension}", ...: a
  /// file that took a name meanwhile is never replaced. The name given.
  std::expected<fs::path, IoError> publish(const fs::path& destination, ArchiveHold* keep_hold) {
    if (::fsync(fd_.get()) != 0)
      return std::unexpected(IoError::from_errno(errno, "failed to write " + destination.string()));
    // The lock on the partial file stays until it has its name (and with
    // the caller when it asks).
    UniqueFd hold(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (::close(fd_.release()) != 0)
      return std::unexpected(IoError::from_errno(errno, "failed to close " + destination.string()));
    const std::string stem = destination.stem().string();
    const std::string extension = destination.extension().string();
    fs::path name = destination;
    for (unsigned n = 1;; ++n) {
      auto placed = place_without_replacing(name);
      if (placed) break;
      if (placed.error() != EEXIST || n > max_numbered_names) {
        return std::unexpected(IoError::from_errno(placed.error(), "failed to create " + name.string()));
      }
      name = destination.parent_path() / fmt::format("{}-{}{}", stem, n, extension);
    }
    kept_ = true;
    if (keep_hold != nullptr) *keep_hold = ArchiveHold(hold.release());
    return name;
  }

 private:
  static constexpr unsigned max_numbered_names = 10000;

  // Gives the partial file the name `target` unless something holds that
  // name already (EEXIST): an atomic rename that refuses to replace, or on a
  // file system without it a second link and the partial name's removal.
  [[nodiscard]] std::expected<void, int> place_without_replacing(const fs::path& target) const {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return std::unexpected(errno);
    if (::link(path_.c_str(), target.c_str()) != 0) return std::unexpected(errno);
    (void)::unlink(path_.c_str());
    return {};
  }

  void remove() const {
    struct stat there{};
    if (!identity_ || ::lstat(path_.c_str(), &there) != 0) return;
    if (std::pair(there.st_dev, there.st_ino) != *identity_) return;
    if (::unlink(path_.c_str()) != 0) {
      support::log::warn(compressor_target, "{}", IoError::from_errno(errno, "failed to remove the unfinished archive " + path_.string()).to_string());
    }
  }

  UniqueFd fd_;
  fs::path path_;
  std::optional<std::pair<dev_t, ino_t>> identity_;
  bool kept_ = false;
};

// Creates the hidden partial file of `destination` beside it: a new file,
// with another number when a killed run left one of that name.
std::expected<std::pair<int, fs::path>, IoError> create_partial(const fs::path& folder, const fs::path& destination) {
  const std::string name = destination.filename().string();
  for (int attempt = 0;; ++attempt) {
    const fs::path path =
        folder / (attempt == 0 ? fmt::format(".{}.partial", name) : fmt::format(".{}.{}.partial", name, attempt));
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      // Held while the run writes it: a start of another copy removes only
      // the partial files no run holds (`remove_stale_partials`).
      (void)platform::os::lock_whole_file(fd, LOCK_EX | LOCK_NB);
      return std::pair(fd, path);
    }
    if (errno != EEXIST || attempt >= 1000) {
      return std::unexpected(IoError::from_errno(errno, "failed to create " + destination.string()));
    }
  }
}

// The worker slots: one lane per processor, a long-lived task that runs the
// started workers one after another in start order, so at most one file per
// lane is read and compressed at a time. The collector queues each worker
// with its permits and walks on; a lane that finishes a file takes the next
// without a hand-over through the pool, which would cost more than
// compressing a small file.
struct Lanes {
  struct Worker {
    std::uint64_t start_index = 0;
    FileJob job;
    Permit permits;
    Sender<ArchiveMessage> tx;
  };

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Worker> queue;
  bool closed = false;
  // The failure of the worker started first among those that failed.
  std::optional<std::pair<std::uint64_t, CompressError>> first_failure;

  void push(Worker w) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(w));
    }
    ready.notify_one();
  }
  // Lets the lanes end once the queue is empty.
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_all();
  }
  std::optional<Worker> pop() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !queue.empty() || closed; });
    if (queue.empty()) return std::nullopt;
    Worker w = std::move(queue.front());
    queue.pop_front();
    return w;
  }
  void fail(std::uint64_t start_index, CompressError error) {
    std::lock_guard lock(mutex);
    if (!first_failure || start_index < first_failure->first) first_failure.emplace(start_index, std::move(error));
  }

  // The body of one lane.
  void serve(RunContext& run) {
    using support::tasks::JoinError;
    while (auto w = pop()) {
      const std::uint64_t index = w->start_index;
      try {
        auto done = compress_file(run, std::move(w->job), std::move(w->permits), std::move(w->tx));
        if (!done) fail(index, CompressError{CompressError::Io{std::move(done.error())}});
      } catch (const std::exception& e) {
        fail(index, CompressError{CompressError::TaskFailed{JoinError{JoinError::Kind::Panicked, e.what()}}});
      } catch (...) {
        fail(index, CompressError{CompressError::TaskFailed{JoinError{JoinError::Kind::Panicked, {}}}});
      }
    }
  }
};

bool is_folder_entry(const std::string& relative_path) {
  return relative_path.empty() || relative_path.back() == '/';
}

}  // namespace

std::expected<fs::path, CompressError> compress_folder(support::tasks::Pool& pool,
                                                       std::optional<FileProgressTarget> progress,
                                                       utils::BackupFileTree tree, const fs::path& destination,
                                                       ZipDeflateOption option, Method method, std::stop_token stop,
                                                       const CompressOptions& options) {
  using support::tasks::JoinError;
  const auto cancelled = [] {
    return std::unexpected(CompressError{CompressError::TaskFailed{JoinError{JoinError::Kind::Cancelled, {}}}});
  };
  if (stop.stop_requested()) return cancelled();

  // S1, S2
  auto run = std::make_shared<RunContext>();
  run->method = method;
  run->level = deflate_level(option);
  run->total = tree.count_entries();
  run->spool_threshold = options.spool_threshold;
  run->spool_folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  run->spool_stem = destination.filename().string();
  run->open_source = options.open_source;
  run->store_modes = options.store_unix_modes;
  run->progress = std::move(progress);
  if (run->progress) (void)run->progress->emit({run->total, 0, "Collecting files"});

  // S3: written under a hidden name and named at the end, so that no file
  // under an archive's name is ever unfinished; an existing one is left as
  // it is.
  auto partial = create_partial(run->spool_folder, destination);
  if (!partial) return std::unexpected(CompressError{CompressError::Io{std::move(partial.error())}});
  const int fd = partial->first;
  ArchiveFile archive(fd, partial->second);

  // S4, S5
  const SystemResources resources = options.resources.value_or(system_resources());
  const std::uint32_t slot_count = worker_slot_count(resources.processors);
  std::optional<support::tasks::Semaphore> own_budget;
  support::tasks::Semaphore* budget = options.memory_budget;
  std::uint64_t budget_permits = 0;
  if (budget != nullptr) {
    budget_permits = std::max<std::uint64_t>(budget->available(), 1);
  } else {
    budget_permits = memory_budget_permits(resources.available_memory);
    budget = &own_budget.emplace(budget_permits);
  }
  support::log::info(compressor_target, "Using {} GB soft memory limit for compression", budget_gigabytes_text(budget_permits));

  // A stop of the caller ends the run like a failure does.
  std::stop_callback on_stop(stop, [run] { run->abort.request_stop(); });

  // S6
  support::zip::Sink sink = [inner = support::zip::fd_sink(fd), path = destination.string()](
                                std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    if (auto r = inner(bytes); !r) return std::unexpected(r.error().context("failed to write " + path));
    return {};
  };
  if (options.wrap_sink) sink = options.wrap_sink(std::move(sink));
  support::zip::ZipWriter zip(std::move(sink));
  auto [sender, receiver] = support::tasks::make_channel<ArchiveMessage>();
  // Task bodies must be copyable: what moves into a task rides in a shared box.
  auto writer = pool.spawn([&zip, method, option, rx = std::make_shared<decltype(receiver)>(std::move(receiver)), run] {
    return write_archive(zip, method, option, std::move(*rx), {run->total, run->abort.get_token()});
  });

  auto lanes = std::make_shared<Lanes>();
  std::vector<support::tasks::JoinHandle<void>> lane_handles;
  for (std::uint32_t i = 0; i < slot_count; ++i) lane_handles.push_back(pool.spawn([lanes, run] { lanes->serve(*run); }));

  // The walk: pre-order over an explicit stack of (node, next child).
  std::optional<CompressError> failure;
  std::uint64_t started = 0;
  const std::stop_token abort = run->abort.get_token();
  try {
    std::vector<std::pair<const utils::BackupFileTree*, std::size_t>> stack{{&tree, 0}};
    std::uint64_t counter = 0;
    while (!stack.empty() && !abort.stop_requested()) {
      auto& [node, index] = stack.back();
      if (index == node->children.size()) {
        stack.pop_back();
        continue;
      }
      const utils::BackupFileTree& child = node->children[index++];
      stack.emplace_back(&child, 0);
      const std::uint64_t sequence = counter++;

      if (is_folder_entry(child.relative_path)) {
        ArchiveEntry folder{sequence, child.relative_path, std::nullopt};
        struct stat folder_stat {};
        if (run->store_modes && ::stat(child.source_path.c_str(), &folder_stat) == 0) {
          folder.unix_mode = static_cast<std::uint32_t>(folder_stat.st_mode);
        }
        (void)sender.send(std::move(folder));
        run->entry_done(child.relative_path);
        continue;
      }

      struct stat st{};
      if (::stat(child.source_path.c_str(), &st) != 0) {
        failure = CompressError{CompressError::Io{IoError::from_errno(errno, "failed to read metadata of " + child.source_path.string())}};
        break;
      }
      if (!S_ISREG(st.st_mode)) {
        failure = CompressError{CompressError::Io{not_regular(child.source_path)}};
        break;
      }
      const auto size = static_cast<std::uint64_t>(st.st_size);
      const bool spooled = size > run->spool_threshold;
      // A spooled file holds its two chunk buffers, whatever its size.
      const std::uint64_t n = file_permits(spooled ? 2 * spool_chunk : size, budget_permits);

      auto permits = budget->acquire(static_cast<std::size_t>(n), abort);
      if (!permits) {
        if (permits.error().kind == support::tasks::AcquireError::Kind::Closed) failure = CompressError{CompressError::BudgetClosed{}};
        break;
      }
      if (abort.stop_requested()) break;

      lanes->push({started++, {sequence, child.relative_path, child.source_path, spooled}, std::move(*permits), sender});
    }
  } catch (const std::exception& e) {
    failure = CompressError{CompressError::TaskFailed{JoinError{JoinError::Kind::Panicked, e.what()}}};
  }
  if (failure) run->abort.request_stop();

  // J1: the writer ends once every worker has dropped its sender too.
  sender.reset();

  // J2: every started worker is waited for; the failure of the one started
  // first counts.
  lanes->close();
  for (auto& handle : lane_handles) {
    auto joined = handle.join();
    if (!joined && !failure) failure = CompressError{CompressError::TaskFailed{joined.error()}};
  }
  {
    // Workers that no lane ran (their lanes never started) end here.
    std::deque<Lanes::Worker> left;
    std::lock_guard lock(lanes->mutex);
    left.swap(lanes->queue);
    if (!left.empty() && !failure) failure = CompressError{CompressError::TaskFailed{JoinError{JoinError::Kind::Cancelled, {}}}};
  }
  if (!failure && lanes->first_failure) failure = std::move(lanes->first_failure->second);
  if (failure) run->abort.request_stop();

  // J3
  if (run->progress) {
    std::lock_guard lock(run->progress_mutex);
    if (!abort.stop_requested()) (void)run->progress->emit({run->total, run->total, "finalizing..."});
  }

  // J4
  auto written = writer.join();
  if (failure) return std::unexpected(std::move(*failure));
  if (!written) return std::unexpected(CompressError{CompressError::TaskFailed{written.error()}});
  if (!*written) return std::unexpected(CompressError{CompressError::Zip{std::move(written->error())}});
  if (**written != ArchiveOutcome::Complete) {
    if (stop.stop_requested()) return cancelled();
    return std::unexpected(CompressError{CompressError::Zip{IoError(ErrorKind::Other, "the archive was left incomplete")}});
  }
  auto published = archive.publish(destination, options.keep_hold);
  if (!published) return std::unexpected(CompressError{CompressError::Io{std::move(published.error())}});
  return std::move(*published);
}

ArchiveHold::ArchiveHold(ArchiveHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ArchiveHold& ArchiveHold::operator=(ArchiveHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ArchiveHold::~ArchiveHold() {
  if (fd_ >= 0) ::close(fd_);
}

bool remove_file_if_unheld(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {};
  struct stat there {};
  bool removed = false;
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
      platform::os::lock_whole_file(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &there) == 0 &&
      held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

void remove_stale_partials(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > std::string_view("..partial").size() && name.front() == '.' && name.ends_with(".partial")) {
      found.push_back(it->path());
    }
  }
  // Only a plain file of this user's own that no run holds.
  for (const fs::path& path : found) (void)remove_file_if_unheld(path);
}

}  // namespace orvandel::compressor
