#include <orvandel/commands/plugins/file_search.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>

namespace orvandel::commands::plugins {

namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace file_search_steps {

// RE2 spends two thirds of its memory budget on the forward program and its
// automaton, and lets the program take at most a quarter of that: 12 MiB
// gives a program of at most 2 MiB and an automaton of about 8 MiB.
constexpr std::int64_t pattern_memory = 12 * 1024 * 1024;

struct FdCloser {
  int fd = -1;
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  explicit FdCloser(int f) : fd(f) {}
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

/// Whether `path` names a regular file, links followed. A FIFO or a device
/// is not one: opening or reading it could wait for ever or never end.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Search {
  const re2::RE2& pattern;
  std::size_t most = 1;
  bool last = false;
  FileReader read = nullptr;
};

/// The matches kept so far and the bytes of their texts.
struct Kept {
  std::deque<PluginGrepMatch> matches;
  std::size_t bytes = 0;

  void push(PluginGrepMatch match) {
    bytes += match.text.size();
    matches.push_back(std::move(match));
  }
  void pop_front() {
    bytes -= matches.front().text.size();
    matches.pop_front();
  }
  void pop_back() {
    bytes -= matches.back().text.size();
    matches.pop_back();
  }
  std::vector<PluginGrepMatch> take() {
    return {std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end())};
  }
};

/// Fills `window` from `filled` on until it is full or the file ends; how
/// far it got, whether the file ended, or the system's error text.
struct Filled {
  std::size_t size = 0;
  bool at_end = false;
};
std::expected<Filled, std::string> fill(int fd, char* window, std::size_t filled, FileReader read) {
  while (filled < grep_window) {
    const ssize_t got = read(fd, window + filled, grep_window - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return Filled{filled, true};
    const int err = errno;
    if (err == EINTR) continue;
    // A reader that went away ends the data as an end of file does.
    if (err == EPIPE) return Filled{filled, true};
    return std::unexpected(system_text(err));
  }
  return Filled{filled, false};
}

/// The search of one open file, window by window.
std::expected<std::vector<PluginGrepMatch>, std::string> search_file(int fd, const Search& search) {
  const std::unique_ptr<char[]> window = std::make_unique_for_overwrite<char[]>(grep_window);
  Kept kept;
  std::uint64_t window_offset = 0;
  std::size_t carried = 0;
  // Where the next search starts and where the last taken match ended, as
  // file offsets: a window never searches again what a taken match covered.
  std::uint64_t resume = 0;
  std::optional<std::uint64_t> last_end;
  for (;;) {
    auto filled = fill(fd, window.get(), carried, search.read);
    if (!filled) return std::unexpected(std::move(filled.error()));
    const std::size_t size = filled->size;
    const std::size_t commit = filled->at_end ? size : grep_committed;
    const re2::StringPiece data(window.get(), size);
    std::size_t pos = resume > window_offset ? static_cast<std::size_t>(resume - window_offset) : 0;
    while (pos <= size) {
      re2::StringPiece found;
      if (!search.pattern.Match(data, pos, size, RE2::UNANCHORED, &found, 1)) break;
      const auto start = static_cast<std::size_t>(found.data() - data.data());
      const std::size_t end = start + found.size();
      if (start >= commit) break;
      // An empty match moves the search one byte on; one right where the
      // previous match ended is not a match of its own.
      pos = found.empty() ? end + 1 : end;
      if (found.empty() && last_end == window_offset + end) continue;
      kept.push(PluginGrepMatch{.offset = window_offset + start,
                                .text = support::url::utf8_lossy(std::string_view(found.data(), found.size()))});
      last_end = window_offset + end;
      resume = window_offset + pos;
      if (kept.matches.size() <= search.most && kept.bytes <= most_kept_match_bytes) continue;
      if (search.last) {
        while (kept.matches.size() > search.most || (kept.bytes > most_kept_match_bytes && kept.matches.size() >= 2)) {
          kept.pop_front();
        }
        continue;
      }
      if (kept.matches.size() > search.most) kept.pop_back();
      return kept.take();
    }
    if (filled->at_end) return kept.take();
    std::memmove(window.get(), window.get() + grep_committed, grep_window - grep_committed);
    carried = grep_window - grep_committed;
    window_offset += grep_committed;
  }
}

/// Opens `path` and searches it; the system's error text when it cannot be
/// opened or read.
std::expected<std::vector<PluginGrepMatch>, std::string> open_and_search(const std::string& path,
                                                                         const Search& search) {
  // Not waiting for a writer should the file have become a FIFO meanwhile.
  const FdCloser file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd < 0) return std::unexpected(system_text(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  (void)::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return search_file(file.fd, search);
}

CommandResult grep_file(Invocation& in, support::tasks::Pool& blocking, FileReader read) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto pattern = in.args.required_string("pattern");
  if (!pattern) return std::unexpected(std::move(pattern.error()));
  auto max_matches = in.args.required_u32("maxMatches");
  if (!max_matches) return std::unexpected(std::move(max_matches.error()));
  auto last = in.args.required_bool("last");
  if (!last) return std::unexpected(std::move(last.error()));

  if (auto granted = require_permission(**io, *id, "files:read"); !granted) {
    return std::unexpected(std::move(granted.error()));
  }
  if (!is_regular_file(*path) || !in_picked_folders(**io, *id, *path)) {
    return std::unexpected(CommandError::unrecoverable_message("that file isn't in a folder picked for this plugin"));
  }
  if (pattern->empty() || pattern->size() > longest_grep_pattern) {
    return std::unexpected(CommandError::unrecoverable_message("the pattern must be 1 to 2000 characters"));
  }
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(pattern_memory);
  const re2::RE2 compiled(re2::StringPiece(pattern->data(), pattern->size()), options);
  if (!compiled.ok()) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("bad pattern: {}", compiled.error())));
  }
  const Search search{.pattern = compiled,
                      .most = std::clamp<std::size_t>(*max_matches, 1, most_grep_matches),
                      .last = *last,
                      .read = read != nullptr ? read : &::read};

  auto joined = blocking.spawn([&] { return open_and_search(*path, search); }).join();
  if (!joined) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("search failed: {}", joined.error().to_io_error().to_string())));
  }
  if (!*joined) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("couldn't read the file: {}", joined->error())));
  }
  json::Array out;
  out.reserve((*joined)->size());
  for (const PluginGrepMatch& match : **joined) out.push_back(match.to_json());
  return json::Value(std::move(out));
}

}  // namespace file_search_steps

json::Value PluginGrepMatch::to_json() const {
  json::Object out;
  (void)out.insert("offset", json::Value(static_cast<double>(offset)));
  (void)out.insert("text", json::Value(text));
  return json::Value(std::move(out));
}

void define_file_search_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, FileReader read) {
  (void)dispatcher.define("plugin_grep_file", [&blocking, read](Invocation& in) {
    return file_search_steps::grep_file(in, blocking, read);
  });
}

}  // namespace orvandel::commands::plugins
