/*
 * Lists the Blender builds in the versions folder, removes one on request, and finds and clears
 * what earlier removals could not delete. A removal resolves the text to a direct child, holds
 * that name as busy, renames the build to a working folder, deletes it there and drops the
 * version's records. The disk itself is the only memory of a failed removal: free_leftover_path
 * builds the working name and leftover_version_name reads it back, so the two must agree on its
 * form. The commands are thin wrappers that run the tree work on the blocking pool.
 */
#include <orvandel/commands/blender/versions.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/download.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
namespace path = platform::path;
using orvandel::blender::blender_target;

// The result of sending is ignored on purpose: a progress event that can't be delivered must not
// stop a removal.
void send_phase(shell::App& app, const std::string& version, std::string phase) {
  (void)records::emit_blender_download_progress_event(app, {.version = version, .phase = std::move(phase)});
}

/// Drops what the configuration keeps about the version `key`, so that a
/// later folder cannot inherit it; a failed save is only a warning.
void forget_version(state::GuiConfigState& config, const std::string& key) {
  state::GuiConfigMutGuard guard = config.load_mut();
  config::GuiConfig& c = guard.config;
  // In the lines below, each erase stands to the left of `|| changed`. The other way round, the
  // first hit would short-circuit the rest and leave their records behind.
  bool changed = c.blender_version_meta.erase(key) > 0;
  changed = c.blender_project_status_overrides.erase(key) > 0 || changed;
  changed = std::erase_if(c.blender_version_themes, [&](const auto& t) { return t.version == key; }) > 0 || changed;
  changed = c.blender_version_size_cache.erase(key) > 0 || changed;
  // Nothing was stored under the key, so the guard is let go without a save and the configuration
  // file is not rewritten.
  if (!changed) return;
  if (auto saved = std::move(guard).save(); !saved) {
    support::log::warn(blender_target, "failed to save config after removing Blender version {}: {}", key,
                       saved.error().to_string());
  }
}

CommandResult versions_installed(Invocation& in, support::tasks::Pool& blocking) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  // The folder is copied into the task, which therefore needs nothing from this frame. join waits
  // for the names, and its error means that the task itself broke down, not that the folder could
  // not be read.
  auto names = blocking.spawn([folder = *versions] { return list_installed_version_names(folder); }).join();
  if (!names) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("blender_versions_installed panicked: {}", names.error().to_string())));
  }
  json::Array out;
  out.reserve(names->size());
  for (std::string& name : *names) out.emplace_back(std::move(name));
  return json::Value(std::move(out));
}

CommandResult versions_dir_get(Invocation& in) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  return json::Value(path_text_lossy(*versions));
}

/// Whether `version` is the lossy text of an entry whose own name is not
/// UTF-8: such a folder is listed, but no command can name it.
bool names_an_unusable_folder(const fs::path& versions, std::string_view version) {
  std::error_code ec;
  for (fs::directory_iterator it(versions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path own = it->path().filename();
    // Two tests are needed: equal as text, different as bytes. A folder with the bytes "4.2"
    // followed by 0xFF is shown with a replacement character in place of the last byte; a caller
    // sending that text back matches the first test but not the bytes on disk.
    if (orvandel::blender::name_text(own) == version && own.native() != version) return true;
  }
  return false;
}

/// The first free ".removing-<n>-<name>" of `versions`.
fs::path free_leftover_path(const fs::path& versions, std::string_view name) {
  // Counts up from 1 until lstat finds nothing, so an older leftover is never reused: with
  // ".removing-1-4.2" still there, the next removal of 4.2 gets ".removing-2-4.2". lstat is used
  // because a dangling link also occupies its name.
  for (int n = 1;; ++n) {
    fs::path candidate = versions / fmt::format("{}{}-{}", removal_leftover_prefix, n, name);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

std::expected<void, support::error::IoError> rename_aside(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Both paths are direct children of the versions folder, so this is a plain rename with no
  // copying. When it fails, the build is still whole under its own name.
  fs::rename(from, to, ec);
  if (ec) {
    return std::unexpected(
        support::error::IoError::from_code(ec, fmt::format("could not move {} aside to remove it", from.string())));
  }
  return {};
}

// The order matters: all refusals come before the first event and before the disk is touched, and
// the name stays held from the busy check until the function returns.
CommandResult versions_remove(Invocation& in, support::tasks::Pool& blocking, const RemoveTree& remove) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto version = in.args.required_string("version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const std::optional<fs::path> target = removal_target(*versions, *version);
  if (!target) {
    return std::unexpected(
        CommandError::unrecoverable_message("refusing to remove a folder outside the Blender versions directory"));
  }
  // The program's own working folders (".staging-", ".download-", ".old-",
  // ".removing-") belong to the work that holds their name.
  if (target->filename().native().starts_with('.')) {
    return std::unexpected(
        CommandError::unrecoverable_message("refusing to remove a working folder of the Blender versions directory"));
  }
  // Not while an install of the same folder runs.
  const std::string key = orvandel::blender::name_text(target->filename());
  // The key comes from the resolved entry and not from the argument, so "4.2" and "4.2/" compete
  // for the same name. `busy` has to live to the end of the function; a narrower scope would free
  // the name during the deletion or the record cleanup.
  auto busy = BusyVersionFolder::take(key);
  if (!busy) return std::unexpected(std::move(busy.error()));
  struct stat st {};
  if (::lstat(target->c_str(), &st) != 0) {
    // A missing folder normally counts as already removed and is answered with null, without any
    // event. This case is kept apart because the user still sees the folder in the list, and a
    // silent success would look as if nothing had happened.
    if (names_an_unusable_folder(*versions, *version)) {
      return std::unexpected(CommandError::unrecoverable_message(
          fmt::format("Blender {} can't be removed here: its folder's name is not valid UTF-8. Rename or delete it "
                      "in your file manager.",
                      *version)));
    }
    return json::Value();
  }
  // Only builds: a versions folder pointed at a general folder never loses
  // an unrelated child.
  if (!orvandel::blender::find_blender_exe(*target)) {
    return std::unexpected(
        CommandError::unrecoverable_message("refusing to remove a folder that holds no Blender build"));
  }
  // Sent only after the last refusal, with the caller's own text as the version so that the page
  // can match it. If the rename or the deletion fails, "done" never follows and the error answer
  // ends the exchange.
  send_phase(*in.call.app, *version, "uninstalling");
  // The version goes aside whole before anything is deleted: a deletion that
  // stops part-way, or never ends, leaves a working folder that the listing
  // shows as what was left, never a folder under the version's name that a
  // listing would take for a version renamed outside the program.
  const fs::path aside = free_leftover_path(*versions, key);
  // Returning here leaves the records alone, since the version is still installed.
  if (auto moved = rename_aside(*target, aside); !moved)
    return std::unexpected(CommandError::from_error(moved.error()));
  // The outcome is kept and looked at only after the records are gone. Once the rename has
  // succeeded the version no longer exists under its name, whether or not the deletion gets to the
  // end.
  auto removed = support::tasks::run_blocking(blocking, [&] { return remove(aside); });
  // The records go while the name is still held, so that a listing read
  // meanwhile cannot hand them to another folder, and before "done", on
  // which the page reads the list again. What is left is no version.
  if (auto* running = in.call.app->try_state<state::RunningBlenderState>()) {
    // This lock ends with the if block, before forget_version takes the configuration guard, so
    // the two are never held together. A state that is not managed is just skipped.
    std::lock_guard lock(running->mutex);
    running->running.erase(key);
  }
  if (auto* config = in.call.app->try_state<state::GuiConfigState>()) forget_version(*config, key);
  if (!removed) {
    support::log::warn(blender_target, "removing Blender version folder {} left {}", target->string(), aside.string());
    return std::unexpected(CommandError::from_error(removed.error()));
  }
  send_phase(*in.call.app, *version, "done");
  support::log::info(blender_target, "removed Blender version folder {}", target->string());
  return json::Value();
}

/// The entries left in `folder`: files, links, empty or unreadable folders
/// and folders of another file system, as paths below it.
void collect_left(const fs::path& folder, const fs::path& below, dev_t device, RemovalLeftover& out) {
  // Walks depth first. `below` is the path relative to the leftover and empty at the top; `device`
  // is the top folder's file system and is passed down unchanged, so every level compares with the
  // same one.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    out.entries.push_back(below.empty() ? "." : below.string());
    return;
  }
  bool empty = true;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    empty = false;
    // Tested before each entry, so the count stops exactly at max_leftover_count. When an inner
    // call has reached it, the outer loops stop at their next child too, which bounds the walk
    // over a large tree.
    if (out.count >= max_leftover_count) return;
    const fs::path child = below / it->path().filename();
    struct stat child_st {};
    // lstat does not follow links, so a link to a folder is counted as one entry and its target is
    // not walked. A mount point has another st_dev and is counted the same way.
    if (::lstat(it->path().c_str(), &child_st) == 0 && S_ISDIR(child_st.st_mode) && child_st.st_dev == device) {
      // A folder with something in it is not counted itself, only its contents: "lib" holding a.so
      // and b.so gives a count of 2 with "lib/a.so" and "lib/b.so".
      collect_left(it->path(), child, device, out);
      continue;
    }
    ++out.count;
    if (out.entries.size() < max_leftover_entries) out.entries.push_back(child.string());
  }
  // An empty folder would otherwise leave no trace in the description. The top folder is excepted,
  // so a leftover that is itself empty has a count of 0 and no entries.
  if (empty && !below.empty()) {
    ++out.count;
    if (out.entries.size() < max_leftover_entries) out.entries.push_back(below.string() + "/");
  }
}

CommandResult removal_leftovers_list(support::tasks::Pool& blocking) {
  auto versions = orvandel::blender::versions_dir();
  // When the versions folder can't be determined there is nothing to list, so this answers an
  // empty array where the removing commands answer an error.
  if (!versions) return json::Value(json::Array());
  auto found = support::tasks::run_blocking(blocking, [&] { return removal_leftovers(*versions); });
  if (!found) return std::unexpected(CommandError::from_error(found.error()));
  json::Array out;
  for (const RemovalLeftover& left : *found) {
    json::Object o;
    o.insert("entry", json::Value(left.entry));
    o.insert("folder", json::Value(left.folder));
    o.insert("path", json::Value(path_text_lossy(*versions / left.entry)));
    json::Array entries;
    // The walk keeps file names as raw bytes; they become valid UTF-8 only here, because JSON text
    // must be.
    for (const std::string& e : left.entries) entries.emplace_back(support::url::utf8_lossy(e));
    o.insert("left", json::Value(std::move(entries)));
    o.insert("count", json::Value(static_cast<std::uint64_t>(left.count)));
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

CommandResult removal_leftover_remove(Invocation& in, support::tasks::Pool& blocking, const RemoveTree& remove) {
  auto entry = in.args.required_string("entry");
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const std::optional<fs::path> target = removal_target(*versions, *entry);
  const std::string name = target ? orvandel::blender::name_text(target->filename()) : std::string();
  // The entry must be a direct child, its text must equal its bytes on disk, and it must have the
  // form of a removal's working name. ".removing-1-4.2" passes; an installed "4.2" or another
  // working folder such as ".staging-x" does not, so this command can't be used to delete a build.
  if (!target || name != target->filename().native() || !leftover_version_name(name)) {
    return std::unexpected(CommandError::unrecoverable_message("refusing to remove what no removal left"));
  }
  // A failure leaves the folder under the same name, so it is listed again and can be retried. No
  // records are dropped here, as the first removal already did that.
  auto removed = support::tasks::run_blocking(blocking, [&] { return remove(*target); });
  if (!removed) return std::unexpected(CommandError::from_error(removed.error()));
  support::log::info(blender_target, "removed what was left of a Blender version: {}", target->string());
  return json::Value();
}

}  // namespace

std::optional<std::string> leftover_version_name(std::string_view entry) {
  if (!entry.starts_with(removal_leftover_prefix)) return std::nullopt;
  entry.remove_prefix(removal_leftover_prefix.size());
  std::size_t digits = 0;
  while (digits < entry.size() && entry[digits] >= '0' && entry[digits] <= '9') ++digits;
  // For ".removing-12-4.2-beta" the rest is "12-4.2-beta", digits is 2 and the name is "4.2-beta";
  // only the first dash after the number separates. The size test refuses ".removing-12" and
  // ".removing-12-", which carry no name, and must come before entry[digits] is read.
  if (digits == 0 || digits + 1 >= entry.size() || entry[digits] != '-') return std::nullopt;
  return std::string(entry.substr(digits + 1));
}

std::set<std::string> removal_leftover_folders(const fs::path& versions) {
  std::set<std::string> out;
  std::error_code ec;
  // A folder that can't be opened or read further ends the loop quietly with what was found so
  // far. Several leftovers of one version, such as ".removing-1-4.2" and ".removing-2-4.2", give a
  // single "4.2".
  for (fs::directory_iterator it(versions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (auto folder = leftover_version_name(it->path().filename().native())) {
      out.insert(support::url::utf8_lossy(*folder));
    }
  }
  return out;
}

std::vector<RemovalLeftover> removal_leftovers(const fs::path& versions) {
  std::vector<RemovalLeftover> out;
  std::error_code ec;
  for (fs::directory_iterator it(versions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().native();
    std::optional<std::string> folder = leftover_version_name(entry);
    if (!folder) continue;
    RemovalLeftover left{.entry = entry, .folder = support::url::utf8_lossy(*folder)};
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      collect_left(it->path(), {}, st.st_dev, left);
    } else {
      // A link or plain file was set aside, not a folder: it counts as one thing left, with no
      // paths below it to show.
      left.count = 1;
    }
    out.push_back(std::move(left));
  }
  // Sorted as text, so ".removing-10-4.2" comes before ".removing-2-4.2"; the order is steady but
  // not numeric.
  std::ranges::sort(out, {}, &RemovalLeftover::entry);
  return out;
}

std::vector<std::string> list_installed_version_names(const fs::path& versions) {
  std::vector<std::string> names = orvandel::blender::installed_version_folders_in(versions);
  // Compares parsed versions and not text, which would put 4.9 above 4.10. The comparison must
  // stay strict: with >= it would no longer be a valid sort order.
  std::ranges::stable_sort(names, [](const std::string& a, const std::string& b) {
    return orvandel::blender::parse_version_in_text(a) > orvandel::blender::parse_version_in_text(b);
  });
  return names;
}

std::optional<fs::path> removal_target(const fs::path& versions, std::string_view version) {
  // System calls end a path at the first NUL, so text after it would be checked here but ignored
  // on disk.
  if (version.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string base = versions.string();
  const std::string joined = path::join(base, version, path::native_style);
  const std::vector<path::Component> outer = path::components(base, path::native_style);
  const std::vector<path::Component> inner = path::components(joined, path::native_style);
  // Comparing components and not characters keeps a sibling like "blender-old" from passing as a
  // child of "blender". "4.2" adds one component and passes, "4.2/lib" adds two, and an empty text
  // adds none.
  if (inner.size() != outer.size() + 1 || !std::equal(outer.begin(), outer.end(), inner.begin())) return std::nullopt;
  // ".." also adds exactly one component, so the count alone would let it through; its kind is
  // what rules it out.
  if (inner.back().kind != path::ComponentKind::Normal) return std::nullopt;
  // The entry itself: no trailing separator or "." that would reach
  // through a link.
  return versions / std::string(inner.back().text);
}

// `remove` is copied into the first handler that needs it and moved into the last one. A handler
// added after that move would capture a moved-from function.
void define_versions_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RemoveTree remove) {
  (void)dispatcher.define("blender_versions_installed",
                          [&blocking](Invocation& in) -> CommandResult { return versions_installed(in, blocking); });
  (void)dispatcher.define("blender_versions_dir_get",
                          [](Invocation& in) -> CommandResult { return versions_dir_get(in); });
  (void)dispatcher.define("blender_versions_remove", [&blocking, remove](Invocation& in) -> CommandResult {
    return versions_remove(in, blocking, remove);
  });
  (void)dispatcher.define("blender_versions_removal_leftovers",
                          [&blocking](Invocation&) -> CommandResult { return removal_leftovers_list(blocking); });
  (void)dispatcher.define("blender_versions_remove_leftover",
                          [&blocking, remove = std::move(remove)](Invocation& in) -> CommandResult {
                            return removal_leftover_remove(in, blocking, remove);
                          });
}

}  // namespace orvandel::commands::blender
