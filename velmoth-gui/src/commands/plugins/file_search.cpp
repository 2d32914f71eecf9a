#include <orvandel/commands/plugins/file_search.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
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
  /// The threads a search for the last matches reads the file with.
  std::size_t workers = 1;
};

/// The threads of a search for the last matches when not given: reading
/// from the page cache and matching scale with the processors, four of
/// them hold 64 MiB of windows.
std::size_t default_grep_workers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

/// The matches kept so far and the bytes of their texts.
struct Kept {
  std::deque<PluginGrepMatch> matches;
  std::size_t bytes = 0;

  void push(PluginGrepMatch match) {
    bytes += match.text.size();
    matches.push_back(std::move(match));
  }
  void push_front(PluginGrepMatch match) {
    bytes += match.text.size();
    matches.push_front(std::move(match));
  }
  void pop_front() {
    bytes -= matches.front().text.size();
    matches.pop_front();
  }
  void pop_back() {
    bytes -= matches.back().text.size();
    matches.pop_back();
  }
  /// Whether `text_bytes` more in one more match still fit the bounds.
  [[nodiscard]] bool fits(std::size_t most, std::size_t text_bytes) const {
    return matches.size() < most && (bytes + text_bytes <= most_kept_match_bytes || matches.empty());
  }
  std::vector<PluginGrepMatch> take() {
    return {std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end())};
  }
};

/// Keeps `match` as the newest of the last matches: the oldest go while the
/// kept ones pass the bounds (one alone is always kept).
void keep_last(Kept& kept, PluginGrepMatch match, std::size_t most) {
  kept.push(std::move(match));
  while (kept.matches.size() > most || (kept.bytes > most_kept_match_bytes && kept.matches.size() >= 2)) {
    kept.pop_front();
  }
}

/// Where the next window's search starts and where the last taken match
/// ended, as file offsets: a window never searches again what a taken match
/// covered, and an empty match right where one ended is not taken.
struct ScanState {
  std::uint64_t resume = 0;
  std::optional<std::uint64_t> last_end;

  /// Whether the window at file offset `offset` is searched alike from both.
  [[nodiscard]] bool same_at(const ScanState& other, std::uint64_t offset) const {
    const auto from = [offset](const ScanState& s) { return std::max(s.resume, offset); };
    // Only an end right where the search starts can refuse an empty match.
    const auto end = [&](const ScanState& s) {
      return s.last_end && *s.last_end >= from(s) ? s.last_end : std::nullopt;
    };
    return from(*this) == from(other) && end(*this) == end(other);
  }
};

/// Fills `window` from `filled` on, reading at file offset `at + filled`,
/// until it is full or the file ends; how far it got, whether the file
/// ended, or the system's error text.
struct Filled {
  std::size_t size = 0;
  bool at_end = false;
};
std::expected<Filled, std::string> fill(int fd, char* window, std::size_t filled, std::uint64_t at, FileReader read) {
  while (filled < grep_window) {
    const ssize_t got = read(fd, window + filled, grep_window - filled, static_cast<off_t>(at + filled));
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

/// The file offset of window `index`: windows start every committed stretch.
constexpr std::uint64_t window_offset(std::size_t index) { return std::uint64_t{grep_committed} * index; }

/// The number of windows a file of `size` bytes is read in: the last is the
/// first that is not full.
std::size_t window_count(std::uint64_t size) {
  return size < grep_window ? 1 : static_cast<std::size_t>((size - grep_window) / grep_committed) + 2;
}

/// Reads and searches the windows from index `from` on, up to `to`
/// (exclusive; the file's end when none), from `state` on. `take(match)`
/// gets every taken match and `after(window, state)` is told each window
/// searched; either stops the scan by answering false. Whether the file
/// ended, or the system's error text.
template <typename Take, typename After>
std::expected<bool, std::string> scan_windows(int fd, const Search& search, std::size_t from,
                                              std::optional<std::size_t> to, ScanState& state, Take&& take,
                                              After&& after) {
  const std::unique_ptr<char[]> window = std::make_unique_for_overwrite<char[]>(grep_window);
  std::size_t carried = 0;
  for (std::size_t index = from; !to || index < *to; ++index) {
    const std::uint64_t offset = window_offset(index);
    auto filled = fill(fd, window.get(), carried, offset, search.read);
    if (!filled) return std::unexpected(std::move(filled.error()));
    const std::size_t size = filled->size;
    const std::size_t commit = filled->at_end ? size : grep_committed;
    const re2::StringPiece data(window.get(), size);
    std::size_t pos = state.resume > offset ? static_cast<std::size_t>(state.resume - offset) : 0;
    while (pos <= size) {
      re2::StringPiece found;
      if (!search.pattern.Match(data, pos, size, RE2::UNANCHORED, &found, 1)) break;
      const auto start = static_cast<std::size_t>(found.data() - data.data());
      const std::size_t end = start + found.size();
      if (start >= commit) break;
      // An empty match moves the search one byte on; one right where the
      // previous match ended is not a match of its own.
      pos = found.empty() ? end + 1 : end;
      if (found.empty() && state.last_end == offset + end) continue;
      state.last_end = offset + end;
      state.resume = offset + pos;
      if (!take(PluginGrepMatch{.offset = offset + start,
                                .text = support::url::utf8_lossy(std::string_view(found.data(), found.size()))})) {
        return filled->at_end;
      }
    }
    if (!after(index, state, size) || filled->at_end) return filled->at_end;
    std::memmove(window.get(), window.get() + grep_committed, grep_window - grep_committed);
    carried = grep_window - grep_committed;
  }
  return false;
}

constexpr auto every_window = [](std::size_t, const ScanState&, std::size_t) { return true; };

/// The search of one open file, window after window.
std::expected<std::vector<PluginGrepMatch>, std::string> search_in_turn(int fd, const Search& search) {
  Kept kept;
  ScanState state;
  const auto take = [&](PluginGrepMatch match) {
    if (search.last) {
      keep_last(kept, std::move(match), search.most);
      return true;
    }
    kept.push(std::move(match));
    if (kept.matches.size() <= search.most && kept.bytes <= most_kept_match_bytes) return true;
    if (kept.matches.size() > search.most) kept.pop_back();
    return false;
  };
  auto scanned = scan_windows(fd, search, 0, std::nullopt, state, take, every_window);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  return kept.take();
}

/// One stretch of windows of a search for the last matches, searched on its
/// own as if no match reached into it from before.
struct Stretch {
  std::size_t from = 0;
  std::optional<std::size_t> to;
  /// The last matches it kept, and how many it took in all.
  Kept kept;
  std::uint64_t taken = 0;
  /// After each window: the matches taken so far and the state.
  std::vector<std::pair<std::uint64_t, ScanState>> after;
  /// The bytes its first window held.
  std::size_t first_size = 0;
  std::expected<bool, std::string> ended = false;

  void search(int fd, const Search& search) noexcept {
    try {
      run(fd, search);
    } catch (const std::exception& e) {
      ended = std::unexpected(std::string(e.what()));
    }
  }

  void run(int fd, const Search& search) {
    ScanState state{.resume = window_offset(from)};
    ended = scan_windows(
        fd, search, from, to, state,
        [&](PluginGrepMatch match) {
          ++taken;
          keep_last(kept, std::move(match), search.most);
          return true;
        },
        [&](std::size_t, const ScanState& now, std::size_t size) {
          if (after.empty()) first_size = size;
          after.emplace_back(taken, now);
          return true;
        });
  }
};

/// The search for the last matches of a file of `size` bytes, its windows
/// split into `workers` stretches searched at once. A stretch is searched
/// as if it started the file; where a match of the stretch before reaches
/// into it, its windows are searched again from the true state until that
/// state agrees with its own after a window, and from there its matches
/// stand. The answer is the one of a search window after window (which is
/// made instead when the file ends sooner than its size said).
std::expected<std::vector<PluginGrepMatch>, std::string> search_last_at_once(int fd, const Search& search,
                                                                             std::uint64_t size, std::size_t workers) {
  const std::size_t windows = window_count(size);
  std::vector<Stretch> stretches(std::min(workers, windows));
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    stretches[k].from = windows * k / stretches.size();
    if (k + 1 < stretches.size()) stretches[k].to = windows * (k + 1) / stretches.size();
  }
  {
    std::vector<std::jthread> threads;
    threads.reserve(stretches.size() - 1);
    for (std::size_t k = 1; k < stretches.size(); ++k) {
      threads.emplace_back([&, k] { stretches[k].search(fd, search); });
    }
    stretches[0].search(fd, search);
  }

  // A file that ended sooner than its size said (it shrank meanwhile, or its
  // reader went away) ends where a search in turn would see it end: that one
  // is done instead. A stretch after the first needs at least the bytes the
  // window before it left to it.
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    const Stretch& stretch = stretches[k];
    if (!stretch.ended) continue;
    const bool short_start = k > 0 && stretch.first_size < grep_window - grep_committed;
    if ((k + 1 < stretches.size() && *stretch.ended) || short_start) return search_in_turn(fd, search);
  }

  // Each stretch's matches as they are after the one before, and whether
  // some of them were dropped for the bounds (then nothing earlier fits).
  std::vector<std::pair<Kept, bool>> parts;
  ScanState state;
  for (Stretch& stretch : stretches) {
    if (!stretch.ended) return std::unexpected(std::move(stretch.ended.error()));
    bool ended = *stretch.ended;
    const std::uint64_t start = window_offset(stretch.from);
    if (state.same_at(ScanState{.resume = start}, start)) {
      state = stretch.after.empty() ? state : stretch.after.back().second;
      parts.emplace_back(std::move(stretch.kept), stretch.taken > stretch.kept.matches.size());
    } else {
      Kept again;
      std::uint64_t taken_again = 0;
      std::optional<std::uint64_t> agreed;  // the stretch's matches taken before the windows searched again ended
      auto redone = scan_windows(
          fd, search, stretch.from, stretch.to, state,
          [&](PluginGrepMatch match) {
            ++taken_again;
            keep_last(again, std::move(match), search.most);
            return true;
          },
          [&](std::size_t index, const ScanState& now, std::size_t) {
            const auto& [taken, own] = stretch.after[index - stretch.from];
            if (!now.same_at(own, window_offset(index + 1))) return true;
            agreed = taken;
            return false;
          });
      if (!redone) return std::unexpected(std::move(redone.error()));
      if (!agreed) {
        ended = *redone;
        parts.emplace_back(std::move(again), taken_again > again.matches.size());
      } else {
        state = stretch.after.back().second;
        // The stretch's own matches from the agreed window on; when it
        // dropped some of those for the bounds, nothing before them fits.
        Kept& own = stretch.kept;
        if (stretch.taken - own.matches.size() > *agreed) {
          parts.emplace_back(std::move(own), true);
        } else {
          while (!own.matches.empty() && stretch.taken - own.matches.size() < *agreed) own.pop_front();
          const std::size_t joined = again.matches.size() + own.matches.size();
          bool dropped = taken_again > again.matches.size();
          for (PluginGrepMatch& match : own.matches) keep_last(again, std::move(match), search.most);
          dropped = dropped || again.matches.size() < joined;
          parts.emplace_back(std::move(again), dropped);
        }
      }
    }
    if (ended) break;
  }

  // The newest matches that fit the bounds, as a search in turn keeps them.
  Kept kept;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    auto& [matches, dropped] = *part;
    for (auto match = matches.matches.rbegin(); match != matches.matches.rend(); ++match) {
      if (!kept.fits(search.most, match->text.size())) return kept.take();
      kept.push_front(std::move(*match));
    }
    if (dropped) break;
  }
  return kept.take();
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
  // The first matches are soon found; the last need the whole file read.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (search.last && search.workers >= 2 && window_count(size) >= 2) {
    return search_last_at_once(file.fd, search, size, search.workers);
  }
  return search_in_turn(file.fd, search);
}

CommandResult grep_file(Invocation& in, support::tasks::Pool& blocking, FileReader read, std::size_t workers) {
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
                      .read = read != nullptr ? read : &::pread,
                      .workers = workers != 0 ? workers : default_grep_workers()};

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

void define_file_search_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, FileReader read,
                             std::size_t workers) {
  (void)dispatcher.define("plugin_grep_file", [&blocking, read, workers](Invocation& in) {
    return file_search_steps::grep_file(in, blocking, read, workers);
  });
}

}  // namespace orvandel::commands::plugins
