/*
 * Keeps each plugin's enabled flag, grants, folders and apps in one JSON file. A change takes
 * lock_state, loads, edits the map and saves while the guard is still held; load_state and
 * save_state take no lock themselves. When a store section is current, it is loaded along with the
 * file, checked before a write and given the new text after it. A damaged file loads as an empty
 * map with a flag that makes save_state put the old file aside first.
 */
#include <orvandel/commands/plugins/state.hpp>

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

// The position here is the field number read_entry receives, so the order must match its cases.
// The names must match those state_file_text writes.
constexpr json::FieldSpec entry_fields[] = {{"enabled", true}, {"granted", true}, {"folders"}, {"apps"}};
constexpr json::RecordShape entry_shape{.name = "PluginStateEntry", .fields = entry_fields, .accept_array = false};

json::Status read_entry(json::Reader& r, PluginStateEntry& entry) {
  return json::read_record(r, entry_shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto enabled = r.read_bool();
      if (!enabled) return std::unexpected(std::move(enabled).error());
      entry.enabled = *enabled;
      return {};
    }
    // The remaining fields are all lists of texts, so one read serves them and the number picks
    // the target: 1 granted, 2 folders, 3 apps.
    auto texts = json::read_string_list(r);
    if (!texts) return std::unexpected(std::move(texts).error());
    (field == 1 ? entry.granted : field == 2 ? entry.folders : entry.apps) = std::move(*texts);
    return {};
  });
}

json::Value state_text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(json::Value(text));
  return json::Value(std::move(out));
}

// A single permit makes this a mutual exclusion shared by the whole process. The static is built
// on first use, which the language makes safe across threads.
support::tasks::Semaphore& state_lock() {
  static support::tasks::Semaphore lock(1);
  return lock;
}

}  // namespace

std::optional<PluginStateMap> parse_state(std::string_view bytes) {
  json::Reader reader(bytes);
  PluginStateMap out;
  json::Status read = json::read_map(reader, [&](json::Reader& r, std::string_view id) -> json::Status {
    PluginStateEntry entry;
    if (json::Status s = read_entry(r, entry); !s) return s;
    out.insert_or_assign(std::string(id), std::move(entry));
    return {};
  });
  // One bad entry rejects the whole map, and so does text left over after it, as in "{} x".
  if (!read || !reader.end()) return std::nullopt;
  return out;
}

std::string state_file_text(const PluginStateMap& entries) {
  json::Object o;
  for (const auto& [id, entry] : entries) {
    json::Object e;
    e.insert("enabled", json::Value(entry.enabled));
    e.insert("granted", state_text_list(entry.granted));
    e.insert("folders", state_text_list(entry.folders));
    e.insert("apps", state_text_list(entry.apps));
    o.insert(id, json::Value(std::move(e)));
  }
  return json::to_text(json::Value(std::move(o)), json::pretty_formatter);
}

// Not re-entrant: a thread that calls this again while it still holds the permit waits for itself.
PluginStateGuard lock_state() {
  // Never closed and never stopped: the wait ends with the permit.
  auto permit = state_lock().acquire();
  return PluginStateGuard(std::move(*permit), std::string(state_relative_path));
}

std::size_t state_lock_waiting() { return state_lock().waiting(); }

LoadedPluginState load_state(const io::DefaultEnvironmentIo& io) {
  const fs::path path(state_relative_path);
  if (auto* section = orvandel::state::StoreSection::current(state_relative_path)) section->load(io.resolve(path));
  auto bytes = io.read_bounded(path, max_state_file_bytes);
  // A failed read alone is not damage. With no file there is no metadata, and the state is simply
  // empty; a file that is there but cannot be read, or exceeds the limit, counts as damaged.
  if (!bytes) return LoadedPluginState{.entries = {}, .damaged = io.metadata(path).has_value()};
  auto parsed = parse_state(*bytes);
  if (!parsed) return LoadedPluginState{.entries = {}, .damaged = true};
  return LoadedPluginState{.entries = std::move(*parsed), .damaged = false};
}

std::expected<void, CommandError> save_state(const io::DefaultEnvironmentIo& io, const LoadedPluginState& state) {
  const fs::path path(state_relative_path);
  if (auto made = io.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(
        made.error().context(fmt::format("failed to create {}", io.resolve(path.parent_path()).string()))));
  }
  auto* section = orvandel::state::StoreSection::current(state_relative_path);
  if (section) {
    // Comes before the damaged file is put aside, because that step already touches the file on
    // disk.
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  if (state.damaged) {
    if (auto kept = keep_damaged_file_aside(io, state_relative_path, "The plugin settings file could not be read");
        !kept) {
      // Stops before the write, so the damaged contents are not overwritten when they could not be
      // kept.
      return std::unexpected(CommandError::from_error(kept.error()));
    }
  }
  std::string text = state_file_text(state.entries);
  if (auto written = io.write_atomically(path, text); !written) {
    return std::unexpected(
        CommandError::from_error(written.error().context(fmt::format("failed to save {}", io.resolve(path).string()))));
  }
  // Reached only after a successful write, so the section never takes text that was not saved. The
  // text is moved away, hence last.
  if (section) section->saved(std::move(text));
  return {};
}

std::expected<void, CommandError> remember_folder_or_app(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                         const std::optional<std::string>& folder,
                                                         const std::optional<std::string>& app) {
  // Held until save_state has returned. Without it two calls could load the same state, and the
  // later save would lose the earlier addition.
  const PluginStateGuard guard = lock_state();
  LoadedPluginState state = load_state(io);
  auto found = state.entries.find(id);
  if (found == state.entries.end()) found = state.entries.emplace(std::string(id), PluginStateEntry{}).first;
  PluginStateEntry& entry = found->second;
  auto add = [](std::vector<std::string>& list, const std::optional<std::string>& text) {
    // Compares the exact text, so "/a" and "/a/" are two entries. An absent or known text adds
    // nothing, yet the state is saved all the same.
    if (text && std::find(list.begin(), list.end(), *text) == list.end()) list.push_back(*text);
  };
  add(entry.folders, folder);
  add(entry.apps, app);
  return save_state(io, state);
}

}  // namespace orvandel::commands::plugins
