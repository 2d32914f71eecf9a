/*
 * Turns accepted log records into entries and passes them through one mutex-guarded queue to a
 * single consumer thread, so that logging callers do no output themselves. `log` appends an entry
 * and `flush` a promise to the same queue; the loop takes both in order, which is why a finished
 * flush covers the records queued before it. `initialize_logger` comes before `start_log_threads`,
 * which needs its receiver and stores the opened file's name under `g_current_mutex`. The clean-up
 * functions read that name to spare the open file, and the pruning relies on the fixed-width start
 * time in file names.
 */
#include <orvandel/logging/logging.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/text/utf8.hpp>
#include <support/text/utf8_escape.hpp>

#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::logging {

namespace json = support::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view logging_target = "orvandel::logging";

std::string_view upper_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  // Reached only by a value outside the five enumerators; the switch has no default case.
  return "ERROR";
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

// The broken-down time of `t` shifted by the offset (so that gmtime gives the
// local wall clock as it was with that offset).
std::tm shifted_tm(const LocalTime& t) {
  // Floor, not truncation, keeps a time before 1970 in the second it belongs to. With an offset of
  // 32400, 05:05:09 UTC comes out as 14:05:09.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time).time_since_epoch().count();
  const std::time_t shifted = static_cast<std::time_t>(seconds + t.offset_seconds);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  return tm;
}

// Guards `g_current_file`, which `start_log_threads` sets and the clean-up functions read through
// `current_log_file_name`.
std::mutex g_current_mutex;
std::optional<std::string> g_current_file;

}  // namespace

std::string_view log_level_name(LogLevel level) { return support::log::level_name(level); }

// Compares with the names `log_level_name` gives, so the two are inverses. The match is exact,
// case included.
std::optional<LogLevel> log_level_from_name(std::string_view name) {
  for (auto level : {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace}) {
    if (support::log::level_name(level) == name) return level;
  }
  return std::nullopt;
}

LocalTime LocalTime::at(std::chrono::system_clock::time_point time) {
  // The offset is looked up for `time` itself, not for the present, so an instant on the other
  // side of a daylight saving change keeps its own offset.
  return LocalTime{time, static_cast<std::int32_t>(local_tm(time).tm_gmtoff)};
}

LocalTime LocalTime::now() { return at(std::chrono::system_clock::now()); }

std::string LocalTime::to_rfc3339() const {
  const std::tm tm = shifted_tm(*this);
  const auto since = time.time_since_epoch();
  // Both parts are floored, so the difference lies between 0 and 999999 and fits the six digits
  // even before 1970.
  const auto micros = std::chrono::floor<std::chrono::microseconds>(since) - std::chrono::floor<std::chrono::seconds>(since);
  const std::int32_t offset_minutes = offset_seconds / 60;
  const char sign = offset_minutes < 0 ? '-' : '+';
  // The sign is split off first, since dividing a negative offset would put a minus into both
  // fields. For -12600 seconds: -210 minutes, sign '-', magnitude 210, printed as "-03:30".
  const std::int32_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros.count(), sign, magnitude / 60,
                     magnitude % 60);
}

std::string LocalTime::format(const char* pattern) const {
  const std::tm tm = shifted_tm(*this);
  std::array<char, 128> buffer{};
  // strftime returns 0 when the result does not fit into the 128 bytes, which makes this an empty
  // string.
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), pattern, &tm);
  return std::string(buffer.data(), n);
}

json::Value to_json(const LogEntry& entry) {
  return utils::json_object({
      {"time", json::Value(entry.time.to_rfc3339())},
      {"level", json::Value(log_level_name(entry.level))},
      {"target", json::Value(entry.target)},
      {"message", json::Value(entry.message)},
      {"gui_toast", utils::json_optional(entry.gui_toast)},
      {"project_path", utils::json_optional(entry.project_path)},
  });
}

json::Value to_json(const std::vector<LogEntry>& entries) {
  json::Array array;
  array.reserve(entries.size());
  for (const auto& e : entries) array.push_back(to_json(e));
  return json::Value(std::move(array));
}

std::string cut_log_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  constexpr std::string_view ellipsis = "\u2026";
  // The ellipsis takes three bytes, so they are set aside first. With a limit of 10, `end` starts
  // at 7; if byte 7 is the second byte of a two-byte character, the loop below steps back to 6 and
  // the result has 9 bytes. `text[end]` is the first byte dropped and exists, because the text is
  // longer than the limit.
  std::size_t end = max_bytes > ellipsis.size() ? max_bytes - ellipsis.size() : 0;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  std::string out(text.substr(0, end));
  out += ellipsis;
  return out;
}

// The cut comes after the escaping, because escapes can make a message longer than the limit it
// was cut to as an entry.
std::string format_log_line(const LogEntry& entry) {
  // One record, one line: a line feed in a message read from a file (a
  // template's name, say) would start a record that was never logged.
  return cut_log_text(fmt::format("{} [{:>5}] {}: {}", entry.time.to_rfc3339(), upper_level_name(entry.level),
                                  support::log::escape_control_characters(entry.target),
                                  support::log::escape_control_characters(entry.message)),
                      max_log_line_bytes);
}

// Escaping comes before the cut, so the byte limit counts the text as it is stored and the cut
// finds valid character boundaries.
LogEntry entry_from_record(const support::log::Record& record) {
  LogEntry entry;
  entry.time = LocalTime::at(record.time);
  entry.level = record.level;
  entry.target = record.target;
  // The file, the ring and the "log" event take the entry as it is made here.
  entry.message = cut_log_text(support::text::escape_invalid_utf8(record.message), max_log_message_bytes);
  // Matches the target itself or a child after "::", so a target that merely begins with the same
  // letters is not caught. The forced false wins even over a record that asks for a toast.
  const bool never_toast = record.target == asset_protocol_target || record.target == certificate_verifier_target ||
                           record.target.starts_with(std::string(asset_protocol_target) + "::") ||
                           record.target.starts_with(std::string(certificate_verifier_target) + "::");
  entry.gui_toast = never_toast ? std::optional<bool>(false) : record.gui_toast;
  if (record.project_path) entry.project_path = support::text::escape_invalid_utf8(*record.project_path);
  return entry;
}

// ---- ring ----

RecentLogEntries RECENT_LOG_ENTRIES;

// The counters only grow (until `clear`), and the slot is the count modulo 256. With `read_` 0 and
// `write_` 256 the ring is full: `read_` becomes 1 and the new entry overwrites slot 0, the
// oldest. `write_ - read_` is the number of entries held and never exceeds the capacity.
void RecentLogEntries::push(LogEntry entry) {
  std::lock_guard lock(mutex_);
  if (write_ - read_ == capacity) ++read_;
  slots_[write_ % capacity] = std::move(entry);
  ++write_;
}

std::vector<LogEntry> RecentLogEntries::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<LogEntry> out;
  out.reserve(write_ - read_);
  for (std::uint64_t n = read_; n != write_; ++n) out.push_back(slots_[n % capacity]);
  return out;
}

void RecentLogEntries::clear() {
  std::lock_guard lock(mutex_);
  // Resetting the counters alone would hide the entries but keep their strings in memory.
  for (auto& slot : slots_) slot = LogEntry{};
  read_ = 0;
  write_ = 0;
}

std::vector<LogEntry> recent_log_entries() { return RECENT_LOG_ENTRIES.snapshot(); }
void clear_recent_log_entries() { RECENT_LOG_ENTRIES.clear(); }

// ---- channel ----

struct LogChannel {
  using FlushReply = std::shared_ptr<std::promise<void>>;
  using Message = std::variant<LogEntry, FlushReply>;

  // Guards every field below. `ready` is signalled after a message is queued or a sender has gone.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Message> queue;
  // Living `GuiLogger` objects. Once it is 0 and the queue is empty, the log thread's loop ends.
  int senders = 0;
  bool consumer_running = false;
  // Set once, together with the final emptying of the queue; afterwards nothing may be queued,
  // since nobody would take it.
  bool consumer_ended = false;
  std::thread::id consumer;  // the log thread, once it runs
};

GuiLogger::GuiLogger(std::shared_ptr<LogChannel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex);
  ++channel_->senders;
}

GuiLogger::~GuiLogger() {
  {
    std::lock_guard lock(channel_->mutex);
    // Changed under the lock, so the log thread cannot check its wait condition, miss this change
    // and then sleep through the notification.
    --channel_->senders;
  }
  channel_->ready.notify_all();
}

bool GuiLogger::enabled(LogLevel level, std::string_view target) { return support::log::enabled(level, target); }

void GuiLogger::log(const support::log::Record& record) {
  if (!enabled(record.level, record.target)) return;
  // Built before the lock is taken, so escaping and copying do not hold up other threads that log.
  LogEntry entry = entry_from_record(record);
  {
    std::lock_guard lock(channel_->mutex);
    // A thread that has not started yet is no reason to drop: such entries stay queued and are
    // written once it runs.
    if (channel_->consumer_ended) return;
    channel_->queue.emplace_back(std::move(entry));
  }
  channel_->ready.notify_one();
}

// Queues a promise behind the records already there and waits for the log thread to reach it.
void GuiLogger::flush() {
  auto reply = std::make_shared<std::promise<void>>();
  auto done = reply->get_future();
  {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->consumer_running || channel_->consumer_ended) return;
    // The log thread itself (an event listener it ran) cannot wait for itself.
    if (channel_->consumer == std::this_thread::get_id()) return;
    // Moved, not copied, so the queue holds the only reference. If the message is discarded
    // unanswered, the promise is destroyed and its future becomes ready; a reference kept here
    // would leave the wait below hanging.
    channel_->queue.emplace_back(std::move(reply));
  }
  channel_->ready.notify_one();
  done.wait();  // the reply, or the thread dropping it
}

std::pair<std::unique_ptr<GuiLogger>, LogReceiver> make_log_channel() {
  auto channel = std::make_shared<LogChannel>();
  auto logger = std::make_unique<GuiLogger>(channel);
  // The receiver does not count as a sender, so holding one does not keep the loop running.
  return {std::move(logger), LogReceiver{std::move(channel)}};
}

void attach_consumer(const LogReceiver& receiver) {
  std::lock_guard lock(receiver.channel->mutex);
  receiver.channel->consumer_running = true;
}

void run_log_thread(LogReceiver receiver, LogThreadOptions options) {
  // `start_log_threads` has done this already; repeating it is harmless and serves callers that
  // run the loop directly.
  attach_consumer(receiver);
  auto& channel = *receiver.channel;
  {
    std::lock_guard lock(channel.mutex);
    // Lets `flush` recognise a call made on this very thread, which would otherwise wait for
    // itself.
    channel.consumer = std::this_thread::get_id();
  }
  if (!options.write_stderr) {
    options.write_stderr = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); };
  }
  // Only the slot is chosen here. Its content is loaded anew for each entry, so events begin as
  // soon as an application is stored there.
  const shell::AppHandleSlot& slot = options.app ? *options.app : logging::app_handle();
  bool emit_failing = false;
  for (;;) {
    LogChannel::Message message;
    {
      std::unique_lock lock(channel.mutex);
      channel.ready.wait(lock, [&] { return !channel.queue.empty() || channel.senders == 0; });
      // The end is reached only with an empty queue, so entries queued before the last logger went
      // away are still written.
      if (channel.queue.empty()) break;
      // Taken out under the lock but handled after its release: slow output then does not block
      // `log`, and a listener called by `emit` can log without a deadlock.
      message = std::move(channel.queue.front());
      channel.queue.pop_front();
    }
    if (auto* reply = std::get_if<LogChannel::FlushReply>(&message)) {
      if (options.file) std::fflush(options.file);
      (*reply)->set_value();
      continue;
    }
    auto& entry = std::get<LogEntry>(message);
    std::string line = format_log_line(entry);
    line += '\n';
    options.write_stderr(line);
    if (options.file) {
      // Cleared so that an old value is not reported as the cause; a failure that sets no errno is
      // shown as EIO.
      errno = 0;
      // Flushed line by line, so a finished line does not sit in the stdio buffer if the process
      // ends abruptly.
      const bool written = std::fwrite(line.data(), 1, line.size(), options.file) == line.size() &&
                           std::fflush(options.file) == 0;
      if (!written) {
        const int err = errno != 0 ? errno : EIO;
        // Goes straight to the error stream. A log record about it would come back through this
        // queue and meet the same failing file.
        options.write_stderr(fmt::format("Error while logging: {} (os error {})\n",
                                         std::error_code(err, std::generic_category()).message(), err));
      }
    }
    // The start-up timeline is for the file: kept out of the ring and the
    // interface, where its lines would push out the start's real records
    // and take the page's time while it starts.
    if (entry.target == timeline::timeline_target) continue;
    // Pushes a copy, because the entry is still needed for the event below.
    options.ring->push(entry);
    if (auto app = slot.load()) {
      auto emitted = app->emit("log", to_json(entry));
      if (!emitted) {
        // Reported once per run of failures; the file and the ring go on.
        if (!emit_failing) options.write_stderr(fmt::format("error while emitting log event: {}\n", emitted.error().to_string()));
        emit_failing = true;
      } else {
        emit_failing = false;
      }
    }
  }
  std::deque<LogChannel::Message> rest;
  {
    std::lock_guard lock(channel.mutex);
    // Set in the same locked section that empties the queue. `log` and `flush` check it under this
    // mutex, so no message can slip in after the swap and wait unanswered.
    channel.consumer_ended = true;
    rest.swap(channel.queue);
  }
  rest.clear();  // releases waiting flushes
  if (options.file) std::fclose(options.file);
}

namespace {

std::mutex g_install_mutex;
GuiLogger* g_process_logger = nullptr;

}  // namespace

// A second call fails and leaves the first logger in place. The installed logger is never
// destroyed, so its sender count stays up and the log thread runs until the process ends.
std::expected<LogReceiver, std::string> initialize_logger() {
  std::lock_guard lock(g_install_mutex);
  if (g_process_logger) return std::unexpected(std::string("error while setting logger"));
  auto [logger, receiver] = make_log_channel();
  g_process_logger = logger.release();  // lives as long as the process
  GuiLogger* installed = g_process_logger;
  support::log::add_sink(support::log::Sink{[installed](const support::log::Record& r) { installed->log(r); },
                                            [installed] { installed->flush(); }});
  return receiver;
}

// ---- folder and files ----

fs::path log_folder(const fs::path& root) { return root / "velmoth/gui-logs"; }

fs::path prepare_log_folder(const fs::path& root) {
  const fs::path folder = log_folder(root);
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    const fs::path old = root / "velmoth-logs";
    if (fs::exists(old, ec)) {
      // The rename needs the new parent folder to exist.
      fs::create_directories(folder.parent_path(), ec);
      fs::rename(old, folder, ec);
    } else {
      fs::create_directories(folder, ec);
    }
  }
  // Returned even after a failure, which then shows when the log file is opened.
  return folder;
}

std::string log_file_name(const LocalTime& start) {
  return "orvandel-" + start.format("%Y-%m-%d_%H-%M-%S") + ".log";
}

namespace {

// The start time in a log file name (the text between the prefix and ".log").
std::string_view stamp_of(std::string_view name) {
  // Expects a name that passed `is_log_file_name`; a shorter one would make the length below wrap
  // around. The 4 is the length of ".log", so "velmoth-old.log" gives "old".
  const std::size_t prefix = name.starts_with("orvandel-") ? 9 : 8;
  return name.substr(prefix, name.size() - prefix - 4);
}

// "YYYY-MM-DD_HH-MM-SS": digits where the pattern has digits.
bool well_formed_stamp(std::string_view s) {
  // Checks the shape only, not the ranges: a month of 13 passes.
  constexpr std::string_view pattern = "0000-00-00_00-00-00";
  if (s.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (pattern[i] == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

bool is_log_file_name(std::string_view name) {
  // The least sizes are prefix plus ".log": 9 + 4 and 8 + 4. A name with nothing between them,
  // such as "orvandel-.log", counts too, and its empty stamp sorts as undated.
  return support::text::is_valid_utf8(name) && (name.starts_with("orvandel-") || name.starts_with("velmoth-")) && name.ends_with(".log") &&
         name.size() >= (name.starts_with("orvandel-") ? 13u : 12u);
}

std::FILE* open_log_file(const fs::path& path) {
  // Append mode keeps existing lines when two runs start in the same second and so share a file
  // name. O_CLOEXEC keeps the descriptor out of programs started from here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "ab");
  if (file == nullptr) {
    // fdopen leaves the descriptor open on failure, so it is closed here, and errno is saved
    // because close may change it.
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return file;
}

std::expected<void, std::string> start_log_threads(const fs::path& root, LogReceiver receiver) {
  const fs::path folder = prepare_log_folder(root);
  const std::string name = log_file_name(LocalTime::now());
  const fs::path path = folder / name;
  std::FILE* file = open_log_file(path);
  if (!file) {
    // Saved before the logging call can overwrite it. The thread starts without a file all the
    // same, so the error stream, the ring and the events still work.
    const int err = errno;
    support::log::error(logging_target, "error while opening log file: {} (os error {})",
                        std::error_code(err, std::generic_category()).message(), err);
  } else {
    {
      std::lock_guard lock(g_current_mutex);
      g_current_file = name;
    }
    support::log::info(logging_target, "logging to file {}", path.string());
  }
  attach_consumer(receiver);
  try {
    // The stream passes to the thread, which closes it when its loop ends. The lambda is mutable
    // so that the receiver can be moved on.
    std::thread thread([receiver = std::move(receiver), file]() mutable {
      pthread_setname_np(pthread_self(), "logging");
      run_log_thread(std::move(receiver), LogThreadOptions{{}, file});
    });
    thread.detach();
  } catch (const std::system_error&) {
    // No thread took over the stream, so it is closed here.
    if (file) std::fclose(file);
    return std::unexpected(std::string("error while starting logging thread"));
  }
  return {};
}

std::optional<std::string> current_log_file_name() {
  std::lock_guard lock(g_current_mutex);
  return g_current_file;
}

void remove_old_logs(const fs::path& folder, std::uint64_t keep, std::optional<std::string_view> current) {
  if (keep == 0) return;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Names are collected first and files removed later, so the folder does not change while it is
  // read. An error midway leaves the loop and then removes nothing, because an incomplete list
  // could misjudge which files are newest.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_log_file_name(name)) names.push_back(std::move(name));
  }
  if (ec) {
    support::log::error(logging_target, "error while reading log folder: {}", support::error::IoError::from_code(ec, folder.string()));
    return;
  }
  // Newest first by the start time in the name (whatever the prefix); names
  // without a well-formed time count as older than every dated one. This
  // run's file goes first whatever its name says.
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    // Matters when the clock was set back: this run's file may then carry the oldest time, yet it
    // sorts to index 0 and, `keep` being at least 1 here, is kept.
    const bool a_current = current && a == *current;
    const bool b_current = current && b == *current;
    if (a_current != b_current) return a_current;
    const auto sa = stamp_of(a);
    const auto sb = stamp_of(b);
    const bool wa = well_formed_stamp(sa);
    const bool wb = well_formed_stamp(sb);
    if (wa != wb) return wa;
    // Stamps of equal width compare as text in the order of time. With `keep` 2 and stamps from
    // 2025 ("orvandel-"), 2024 ("velmoth-") and "velmoth-old.log", the last is removed. The full
    // name below only breaks ties between prefixes.
    if (sa != sb) return sa > sb;
    return a > b;
  });
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < keep) {
      support::log::debug(logging_target, "log to keep: {}", names[i]);
      continue;
    }
    std::error_code remove_error;
    fs::remove(folder / names[i], remove_error);
    if (remove_error) {
      support::log::debug(logging_target, "error while removing old log: {}: {}", names[i], remove_error.message());
    } else {
      support::log::debug(logging_target, "removed old log: {}", names[i]);
    }
  }
}

void clean_logs(const fs::path& root, std::uint64_t keep) {
  const fs::path folder = log_folder(root);
  std::error_code ec;
  // Without this check a folder that does not exist would be reported as an error by the listing.
  if (!fs::is_directory(folder, ec)) return;
  // Held in a local variable because the view passed below points into it.
  const auto current = current_log_file_name();
  remove_old_logs(folder, keep, current ? std::optional<std::string_view>(*current) : std::nullopt);
}

std::uint64_t remove_all_logs(const fs::path& folder) {
  const auto current = current_log_file_name();
  std::uint64_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<std::string> names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // With no file opened in this run `current` is empty and differs from every name, so all log
    // files are listed.
    if (is_log_file_name(name) && name != current) names.push_back(std::move(name));
  }
  for (const auto& name : names) {
    std::error_code remove_error;
    // False without an error means the file was already gone; that is neither counted nor logged.
    if (fs::remove(folder / name, remove_error)) {
      ++removed;
    } else if (remove_error) {
      support::log::debug(logging_target, "error while removing log file: {}: {}", name, remove_error.message());
    }
  }
  return removed;
}

}  // namespace orvandel::logging
