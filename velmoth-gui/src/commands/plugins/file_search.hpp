#pragma once
// `plugin_grep_file` (id, path, pattern, maxMatches, last): a regular
// expression searched over the raw bytes of one file inside a folder picked
// for the plugin, so that text inside binary files is found too. The answer
// is a list of {"offset", "text"} in file order: the offset of the match's
// first byte (as a floating-point number) and the matched bytes as text, each
// invalid UTF-8 sequence replaced by U+FFFD. It requires the "files:read"
// grant.
//
// The expression has RE2's default syntax (case-sensitive, "." not matching
// a line feed, "^" and "$" at the bounds of the searched window, not at
// lines) and runs in linear time, so no pattern can stall a worker.
//
// The file is read as a stream of 16 MiB windows; each carries its last MiB
// into the next, so a match of up to 1 MiB is always found whole. Matches
// starting in the first 15 MiB of a window are taken, later ones come again
// with the next window, and a taken match that reaches into the carried MiB
// is not searched a second time there. Without `last` the search stops after
// the first `maxMatches` matches (0 counts as 1, at most 200); with it the
// whole file is read and the last ones are kept, the windows split into a
// few stretches read and searched at once (the answer is the same as read
// in turn). The texts kept stop growing once they pass 8 MiB.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// The most matches one search answers.
inline constexpr std::size_t most_grep_matches = 200;
/// The bytes of match texts a search keeps before it stops or drops old ones.
inline constexpr std::size_t most_kept_match_bytes = 8 * 1024 * 1024;
/// The longest pattern, in bytes.
inline constexpr std::size_t longest_grep_pattern = 2000;
/// The bytes of the file searched at once, and the part of them whose
/// matches are taken; the rest is searched again with the next window.
inline constexpr std::size_t grep_window = 16 * 1024 * 1024;
inline constexpr std::size_t grep_committed = 15 * 1024 * 1024;

/// One match a search found.
struct PluginGrepMatch {
  std::uint64_t offset = 0;
  /// The matched bytes, invalid UTF-8 replaced.
  std::string text;

  [[nodiscard]] support::json::Value to_json() const;
};

/// Reads the searched file as `::pread` does; tests inject failures.
using FileReader = ssize_t (*)(int fd, void* buffer, std::size_t size, off_t offset);

/// Defines `plugin_grep_file`; its file work runs on `blocking`. `read` is
/// `::pread` unless given; a search for the last matches reads with
/// `workers` threads (up to four, one per processor, when 0).
void define_file_search_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, FileReader read = nullptr,
                             std::size_t workers = 0);

}  // namespace orvandel::commands::plugins
