/*
 * Answers the interface's project log requests with three kinds of file work: reading a log,
 * appending a line, or reading, editing and replacing a whole log. Each arm takes the environment
 * root first, then its arguments, and returns at the first failure, so a request with a missing
 * argument changes nothing on disk. Edits, deletions and clears within one log all pass through
 * `rewrite_log`, which holds its locks from the lookup of the file to its replacement. Errors come
 * back as values, and each arm that writes or removes answers null on success.
 */
#include <orvandel/commands/project_logs/commands.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/json/value.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/shell/app_handles.hpp>

namespace orvandel::commands::project_logs {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using io::IoResult;
using support::error::ErrorKind;

namespace {

// The most bytes asked for in one read. It affects the number of reads, not the result, because
// the content is gathered whole before it is split.
constexpr std::size_t kReadBufferSize = 8192;

// ---- reading for a rewrite ----

// Every line of the file that reads as a log line, in file order. Unlike the
// display reader it reads on past a line that is not UTF-8 (dropping only
// that one), and a file that exists but cannot be read is an error: writing
// back what was read before the failure would cut the log there.
IoResult<std::vector<LogLine>> read_lines_to_rewrite(const fs::path& file) {
  std::vector<LogLine> lines;
  auto opened = io::open(file);
  if (!opened) {
    // A log not written yet counts as an empty list, so the rewrite goes on. Any other failure to
    // open ends it before anything is written.
    if (opened.error().kind == ErrorKind::NotFound) return lines;
    return std::unexpected(opened.error());
  }
  // Gathered whole before splitting, so a line or a multi-byte character that straddles two reads
  // is in one piece again when it is checked.
  std::string content;
  std::array<char, kReadBufferSize> buffer{};
  for (;;) {
    auto n = opened->read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    content.append(buffer.data(), *n);
  }
  const std::string_view all(content);
  // Worked example: in "a\nb" the first line ends at 1 and `start` becomes 2; the second finds no
  // line feed, ends at 3, and `start` becomes 4, which stops the loop. For "a\n" `start` becomes
  // 2, the size, so a final line feed yields no extra empty line.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    // A log with CR LF line ends is read correctly, and comes out with plain line feeds, as
    // `rewrite_lines` ends each line with one.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!support::text::is_valid_utf8(line)) continue;
    // Blank lines fail to parse as well, so they too are gone after the next rewrite.
    if (auto parsed = LogLine::deserialize(line)) lines.push_back(std::move(*parsed));
  }
  return lines;
}

// The steps of every rewrite: under the log's write lock, find the file, read
// it, let `change` edit the list, write the list back; then the notice.
template <class Change>
std::expected<void, CommandError> rewrite_log(support::tasks::Pool& blocking, const fs::path& root,
                                              std::string_view identifier, Change&& change) {
  {
    // Taken first and held, like the lock across processes, until the inner block ends. Releasing
    // either between the read and the replacement would let another writer's line be overwritten
    // by the older list.
    const LogWriteLock lock = lock_log_writes(identifier);
    // Three outcomes: an error ends the rewrite, a value that tests true turns on the byte
    // comparison below, and one that tests false goes on without it.
    const auto across = lock_logs_across_processes(blocking, root, false);
    if (!across) return std::unexpected(CommandError::from_error(across.error()));
    // Looked up with the locks already held, since a path found before waiting for them could be
    // out of date by the time they are granted.
    const fs::path file = log_file_path(blocking, root, identifier);
    // The bytes as read, compared just before the rename: a writer that
    // takes no lock keeps its change.
    std::optional<std::string> as_read;
    // The job borrows this function's locals by reference. That holds because its result is waited
    // for here, before any of them goes away.
    auto lines = support::tasks::run_blocking(blocking, [&]() -> IoResult<std::vector<LogLine>> {
      if (*across) {
        // The bytes are taken before the lines. If a writer changes the file between the two
        // reads, the older bytes no longer match and the comparison stops the rewrite. In the
        // other order the change would be in the bytes but not in the lines, and would be lost
        // unnoticed.
        auto bytes = orvandel::state::read_store_bytes(file);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        as_read = std::move(*bytes);
      }
      return read_lines_to_rewrite(file);
    });
    if (!lines) {
      return std::unexpected(
          CommandError::from_error(lines.error().context(fmt::format("failed to read {}", file.string()))));
    }
    // Edits the list in memory; the file still holds its old content, so the error return below
    // discards the edit and leaves the log alone.
    change(*lines);
    if (*across) {
      // Placed after the edit and right before the replacement, to keep the time in which a change
      // could slip through short.
      auto same =
          support::tasks::run_blocking(blocking, [&] { return orvandel::state::check_store_unchanged(file, as_read); });
      if (!same) return std::unexpected(CommandError::from_error(same.error()));
    }
    if (auto written = rewrite_lines(blocking, file, *lines); !written) return std::unexpected(std::move(written.error()));
  }
  // Sent after the inner block has released the locks, so a listener that answers with another
  // rewrite does not wait on this one. Every failure has returned by now, so the notice means the
  // log was replaced.
  emit_log_changed(identifier);
  return {};
}

// ---- replies ----

json::Value activity_entry(const LogLine::Activity& a) {
  // The line's type is left out of the entry: the list it stands in tells it.
  json::Object o;
  o.insert("id", json::Value(a.id));
  o.insert("at", json::Value(a.at));
  o.insert("source", json::Value(a.source));
  o.insert("kind", json::Value(a.kind));
  o.insert("message", json::Value(a.message));
  o.insert("path", a.path ? json::Value(*a.path) : json::Value());
  return json::Value(std::move(o));
}

json::Value note_entry(const LogLine::Note& n) {
  json::Object o;
  o.insert("id", json::Value(n.id));
  o.insert("at", json::Value(n.at));
  o.insert("text", json::Value(n.text));
  return json::Value(std::move(o));
}

// Splits the mixed log into two lists and keeps the file order within each. How activities and
// notes were interleaved is not kept; `at` is what relates them afterwards.
json::Value project_log(const std::vector<LogLine>& lines, json::Value path) {
  json::Array activity;
  json::Array notes;
  for (const LogLine& line : lines) {
    if (const auto* a = line.if_activity()) {
      activity.push_back(activity_entry(*a));
    } else if (const auto* n = line.if_note()) {
      notes.push_back(note_entry(*n));
    }
  }
  json::Object o;
  o.insert("activity", json::Value(std::move(activity)));
  o.insert("notes", json::Value(std::move(notes)));
  o.insert("path", std::move(path));
  return json::Value(std::move(o));
}

// Turns the outcome of a write into a reply: null for success, the error passed on unchanged.
CommandResult answer(std::expected<void, CommandError> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value();
}

// ---- the arms ----

std::expected<fs::path, ArgumentError> environment_root(const Invocation& in) {
  auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
  if (!environment) return std::unexpected(std::move(environment.error()));
  return (*environment)->root();
}

// The log folder of `identifier` after the rename to the display name, if
// one is given.
std::expected<std::optional<fs::path>, ArgumentError> named_log_folder(support::tasks::Pool& blocking, Invocation& in,
                                                                       const fs::path& root,
                                                                       const std::string& identifier) {
  auto display_name = in.args.optional_string("displayName");
  if (!display_name) return std::unexpected(std::move(display_name.error()));
  // The rename comes before the lookup, so the path returned is the one the folder has now; the
  // other order could answer with a path that has just ceased to exist. The lookup goes by
  // identifier, so it needs no display name.
  if (*display_name) rename_folder_to_display_name(blocking, root, identifier, **display_name);
  return find_log_folder(blocking, root, identifier);
}

CommandResult get_log(support::tasks::Pool& blocking, Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  auto identifier = in.args.required_string("identifier");
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  auto folder = named_log_folder(blocking, in, *root, *identifier);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // No folder is a normal answer, not an error: `{"activity":[],"notes":[],"path":null}`. The null
  // path tells it apart from a folder whose log has no lines.
  if (!*folder) return project_log({}, json::Value());
  return project_log(read_lines(blocking, **folder / log_file_name), json::Value(path_text_lossy(**folder)));
}

// Not a pure lookup: given a `displayName`, it can rename the folder just as `get_log` does.
CommandResult folder_path(support::tasks::Pool& blocking, Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  auto identifier = in.args.required_string("identifier");
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  auto folder = named_log_folder(blocking, in, *root, *identifier);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!*folder) return json::Value();
  return json::Value(path_text_lossy(**folder));
}

// The reply is worked out from the root alone, so this arm takes no pool and is defined without
// `with_pool`.
CommandResult dir_get(Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  return json::Value(path_text_lossy(logs_base_folder(*root)));
}

CommandResult add_note(support::tasks::Pool& blocking, Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  auto identifier = in.args.required_string("identifier");
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  auto text = in.args.required_string("text");
  if (!text) return std::unexpected(std::move(text.error()));
  // The id and the time are set before the append is called, so `at` tells when the request was
  // handled, not when the line reached the file.
  const LogLine line{LogLine::Note{.id = new_line_id(), .at = now_millis(), .text = std::move(*text)}};
  return answer(append_line(blocking, *root, *identifier, line));
}

CommandResult add_manual_activity(support::tasks::Pool& blocking, Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  auto identifier = in.args.required_string("identifier");
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  auto message = in.args.required_string("message");
  if (!message) return std::unexpected(std::move(message.error()));
  // `source` and `kind` are both fixed to "manual", so the caller chooses only the message.
  // Without a path the line is stored with `path` null.
  const LogLine line{LogLine::Activity{.id = new_line_id(),
                                       .at = now_millis(),
                                       .source = "manual",
                                       .kind = "manual",
                                       .message = std::move(*message),
                                       .path = std::nullopt}};
  return answer(append_line(blocking, *root, *identifier, line));
}

CommandResult edit_note(support::tasks::Pool& blocking, Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  auto identifier = in.args.required_string("identifier");
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto text = in.args.required_string("text");
  if (!text) return std::unexpected(std::move(text.error()));
  return answer(rewrite_log(blocking, *root, *identifier, [&](std::vector<LogLine>& lines) {
    // The loop does not stop at the first match: if two notes share the id, both get the text,
    // which is why it is copied and not moved. The note's id and time stay, and an activity with
    // the same id is left alone.
    for (LogLine& line : lines) {
      if (auto* note = std::get_if<LogLine::Note>(&line.line); note && note->id == *id) note->text = *text;
    }
  }));
}

// A rewrite that keeps the lines `keep(line, id)` accepts; `id` is read only
// when `with_id` is set.
template <class Keep>
CommandResult retain(support::tasks::Pool& blocking, Invocation& in, bool with_id, Keep keep) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  auto identifier = in.args.required_string("identifier");
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  // Stays empty for the clearing commands, whose `keep` ignores it. A request without an id is
  // therefore accepted there, while the deleting commands refuse it.
  std::string id;
  if (with_id) {
    auto given = in.args.required_string("id");
    if (!given) return std::unexpected(std::move(given.error()));
    id = std::move(*given);
  }
  return answer(retain_lines(blocking, *root, *identifier, [&](const LogLine& line) { return keep(line, id); }));
}

CommandResult clear_all(support::tasks::Pool& blocking, Invocation& in) {
  auto root = environment_root(in);
  if (!root) return std::unexpected(std::move(root.error()));
  const fs::path base = logs_base_folder(*root);
  auto removed = support::tasks::run_blocking(blocking, [&]() -> IoResult<void> {
    auto done = io::remove_dir_all(base);
    // Only a folder that is not there counts as removed: a file in its
    // place also reads as "not found" (not a directory), and stays an error.
    std::error_code ec;
    // `symlink_status` does not follow links, so a dangling link in the folder's place counts as
    // present and the error stands. The `std::error_code` form keeps a failed query from throwing
    // inside the job.
    if (!done && done.error().kind == ErrorKind::NotFound && !fs::exists(fs::symlink_status(base, ec))) return {};
    return done;
  });
  if (!removed) return std::unexpected(CommandError::from_error(removed.error()));
  // The shared pointer keeps the app alive during the call. Without an app there is no event, and
  // the command still succeeds because the logs are already gone.
  if (const std::shared_ptr<shell::App> app = app_handle().load()) (void)app->emit(cleared_all_event, json::Value());
  return json::Value();
}

}  // namespace

std::expected<void, CommandError> rewrite_lines(support::tasks::Pool& blocking, const fs::path& file,
                                                std::span<const LogLine> lines) {
  // The full text is built before the file is touched. Since every line ends with a line feed, a
  // line appended later starts on its own line.
  std::string content;
  for (const LogLine& line : lines) {
    content += line.serialize();
    content += '\n';
  }
  // A temporary file renamed over the log: a full disk or a kill part-way
  // leaves the log as it was, never cut short.
  auto written = support::tasks::run_blocking(blocking, [&] { return replace_log_file(file, content); });
  if (!written) return std::unexpected(CommandError::from_error(written.error()));
  return {};
}

// `std::erase_if` takes the lines to drop, so `keep` is negated: for ids 1, 2, 3 and a `keep` that
// refuses 2, the file ends up with 1, 3. When `keep` accepts everything the file is still
// rewritten.
std::expected<void, CommandError> retain_lines(support::tasks::Pool& blocking, const fs::path& root,
                                               std::string_view identifier,
                                               const std::function<bool(const LogLine&)>& keep) {
  return rewrite_log(blocking, root, identifier,
                     [&](std::vector<LogLine>& lines) { std::erase_if(lines, [&](const LogLine& l) { return !keep(l); }); });
}

void define_project_logs_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  // The arms are called after this function has returned, so they hold the pool's address by value
  // and no reference to a local.
  support::tasks::Pool* pool = &blocking;
  // Fits an arm that takes a pool to the dispatcher's one-argument form. The arms built on
  // `retain` also need a flag and a predicate, so they are written out as lambdas.
  auto with_pool = [pool](CommandResult (*arm)(support::tasks::Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("project_logs_get", with_pool(get_log));
  (void)dispatcher.define("project_logs_folder_path", with_pool(folder_path));
  (void)dispatcher.define("project_logs_dir_get", dir_get);
  (void)dispatcher.define("project_logs_add_note", with_pool(add_note));
  (void)dispatcher.define("project_logs_add_manual_activity", with_pool(add_manual_activity));
  (void)dispatcher.define("project_logs_edit_note", with_pool(edit_note));
  (void)dispatcher.define("project_logs_delete_note", [pool](Invocation& in) {
    // True means keep. A line that is not a note gives a null pointer and stays, so an activity
    // that happens to have the same id survives.
    return retain(*pool, in, true, [](const LogLine& line, const std::string& id) {
      const auto* note = line.if_note();
      return !(note && note->id == id);
    });
  });
  (void)dispatcher.define("project_logs_delete_activity", [pool](Invocation& in) {
    // The mirror case: notes stay whatever their id, and only activities with the given id go.
    return retain(*pool, in, true, [](const LogLine& line, const std::string& id) {
      const auto* activity = line.if_activity();
      return !(activity && activity->id == id);
    });
  });
  (void)dispatcher.define("project_logs_clear_notes", [pool](Invocation& in) {
    // With no id to match, the type alone decides: every note goes and the activities stay.
    return retain(*pool, in, false, [](const LogLine& line, const std::string&) { return line.if_note() == nullptr; });
  });
  (void)dispatcher.define("project_logs_clear_activity", [pool](Invocation& in) {
    return retain(*pool, in, false, [](const LogLine& line, const std::string&) { return line.if_activity() == nullptr; });
  });
  (void)dispatcher.define("project_logs_clear_all", with_pool(clear_all));
}

}  // namespace orvandel::commands::project_logs
