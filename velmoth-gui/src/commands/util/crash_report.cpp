/*
 * Turns a category, a title and a log into a text report stored as a new file two folders below
 * the environment root. The command arm checks its arguments, takes the time and hands the file
 * work to the pool; the writer then goes down folder by folder on open descriptors, claims an
 * unused name and writes the text. Cleaned names go into the path only, while the text keeps
 * category and title as received. Failures come back as values naming the path concerned, which
 * the arm turns into command failures.
 */
#include <orvandel/commands/util/crash_report.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/context/app_context.hpp>
#include <orvandel/logging/report_time.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace fs = std::filesystem;
namespace json = support::json;
using support::error::IoError;

namespace {

constexpr std::string_view kUnknown = "unknown";
// More reports of one title in one second than anyone would write; the last
// name tried gives the error.
constexpr int kMaxNumberedNames = 1000;

// Expects a decoded code point, not a byte: the second byte of "À" (C3 80) lies in the 0x7F to
// 0x9F range and would be taken for a control character.
bool is_replaced_by_underscore(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

// A single write may take fewer bytes than offered, so the written part is cut from the front and
// the rest offered again: of 100 bytes with 60 taken, the next call starts at byte 60 with 40
// left. Empty text makes no call. `fd` stays open for the caller to close, and `file` serves the
// error message only.
std::expected<void, IoError> write_all(int fd, std::string_view text, const fs::path& file) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, fmt::format("writing {}", file.string())));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Owns one descriptor, with -1 meaning none. It moves but does not copy, since two owners would
// close the same number twice, and by then it could belong to another file.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes the descriptor held so far before taking the new one; the descent in
  // `write_crash_report` relies on this to let go of each parent folder.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

/// The folder `name` in the open folder `parent`, made when missing; a link
/// in its place is refused (ELOOP or ENOTDIR), and so is anything else that
/// is not a folder. The error is the system's number.
std::expected<UniqueFd, int> open_child_folder(int parent, const std::string& name) {
  // At most two opens with one creation between them. A folder that is missing again on the second
  // open gives ENOENT instead of another round.
  for (int attempt = 0;; ++attempt) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != ENOENT || attempt > 0) return std::unexpected(errno);
    // Made by another writer meanwhile is as good as made here.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
  }
}

}  // namespace

std::string sanitize_file_name_part(std::string_view text) {
  const std::string_view trimmed = support::text::trim_white_space(text);
  if (trimmed.empty()) return std::string(kUnknown);
  std::string out;
  out.reserve(trimmed.size());
  bool only_dots = true;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const auto c = support::text::decode_utf8(trimmed, pos);
    // Advances at least one byte even when nothing decodes, so the loop ends; ill-formed bytes are
    // copied unchanged.
    const std::size_t length = c.length == 0 ? 1 : c.length;
    // White space is tested first, so a tab inside becomes "-" although it is a control character
    // too. "a/b c" gives "a_b-c".
    if (c.valid && support::text::is_white_space(c.code)) {
      out += '-';
    } else if (c.valid && is_replaced_by_underscore(c.code)) {
      out += '_';
    } else {
      out.append(trimmed.substr(pos, length));
    }
    // Looks at what was written, not at the input; each branch has just appended something, so
    // `back()` has a character to read.
    only_dots = only_dots && out.back() == '.';
    pos += length;
  }
  // As a folder name "." or ".." would mean the folder itself or its parent, which would take the
  // report out of its category.
  if (only_dots) return std::string(kUnknown);
  return out;
}

// Six views of the same type: a swapped pair still compiles and merely mislabels the report. Apart
// from the separator, the arguments are in the order of the lines.
std::string crash_report_text(std::string_view category, std::string_view title, std::string_view time,
                              std::string_view version, std::string_view os, std::string_view log) {
  return fmt::format(
      "Orvandel crash report\nCategory: {}\nTitle: {}\nTime: {}\nOrvandel version: {}\nOS: {}\n{}\n\n{}\n", category,
      title, time, version, os, std::string(40, '-'), log);
}

std::expected<fs::path, IoError> write_crash_report(const fs::path& root, std::string_view category,
                                                    std::string_view title, std::string_view log,
                                                    const logging::LocalTime& now, std::string_view os) {
  const std::string category_name = sanitize_file_name_part(category);
  const fs::path folder = root / "CrashReports" / category_name;
  // The environment root is the user's to place (a link there is theirs);
  // below it every step is opened without following a link, so a link
  // planted as the reports' or the category's folder is refused, and the
  // file is made in the folder that was opened.
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("creating {}", folder.string())));
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("creating {}", folder.string())));
  // Each step opens the child relative to its parent's descriptor, and the assignment then closes
  // the parent. After the loop `dir` is the category's folder.
  for (const std::string& step : {std::string("CrashReports"), category_name}) {
    auto next = open_child_folder(dir.get(), step);
    if (!next) return std::unexpected(IoError::from_errno(next.error(), fmt::format("creating {}", folder.string())));
    dir = std::move(*next);
  }

  const std::string stem = fmt::format("{}-{}", sanitize_file_name_part(title), now.format("%Y-%m-%dT%H-%M-%S"));
  const std::string text =
      crash_report_text(category, title, logging::report_time_text(now), context::version_text, os, log);
  // The names tried are "stem.txt", "stem (2).txt" and so on up to "stem (1000).txt"; only a taken
  // name leads to the next one, other errors end the search at once.
  for (int number = 1;; ++number) {
    const std::string name = number == 1 ? stem + ".txt" : fmt::format("{} ({}).txt", stem, number);
    const fs::path file = folder / name;
    // O_EXCL makes the test for a taken name and the creation one step, so two writers in the same
    // second cannot both get the same file.
    const int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST && number < kMaxNumberedNames) continue;
      return std::unexpected(IoError::from_errno(errno, fmt::format("creating {}", file.string())));
    }
    auto written = write_all(fd, text, file);
    // The descriptor is closed whether or not the writing succeeded. A failing close counts as a
    // write error, but does not displace an earlier one.
    if (::close(fd) != 0 && written) written = std::unexpected(IoError::from_errno(errno, fmt::format("writing {}", file.string())));
    if (!written) return std::unexpected(std::move(written.error()));
    return file;
  }
}

// The arm keeps a reference to `blocking`, so the pool has to outlive the arm.
void define_crash_report_arm(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                             std::function<std::string()> os_text) {
  (void)dispatcher.define("util_write_crash_report", [&blocking, os_text = std::move(os_text)](Invocation& in) -> CommandResult {
    auto category = in.args.required_string("category");
    if (!category) return std::unexpected(std::move(category.error()));
    auto title = in.args.required_string("title");
    if (!title) return std::unexpected(std::move(title.error()));
    auto log = in.args.required_string("log");
    if (!log) return std::unexpected(std::move(log.error()));
    auto root = utils::environment_folder();
    if (!root) return std::unexpected(CommandFailure(CommandError::from_error(root.error())));
    const std::string os = os_text ? os_text() : std::string();
    // Taken before the work is queued, so a busy pool does not shift the time in the report or its
    // name.
    const auto now = logging::LocalTime::now();
    auto written = support::tasks::run_blocking(blocking, [&] {
      return write_crash_report(*root, *category, *title, *log, now, os);
    });
    if (!written) return std::unexpected(CommandFailure(CommandError::from_error(written.error())));
    const std::string path = path_text_lossy(*written);
    support::log::info(util_target, "Crash report saved: {}", path);
    return json::Value(path);
  });
}

}  // namespace orvandel::commands::util
