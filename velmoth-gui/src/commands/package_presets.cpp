/*
 * Lists, saves and deletes package presets by rewriting one JSON file as a whole. Save and delete
 * hand their edit as a callable to `change_presets`, which locks, loads, edits, moves an
 * unreadable file aside and writes; list only loads. The lock and its `StoreSection` belong to the
 * calling thread while the file work runs on the pool, so the `_in` functions take the section as
 * a parameter and the public ones look it up on their own thread. The section ties a save to the
 * load before it, so that a file changed in between is noticed.
 */
#include <orvandel/commands/package_presets.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::package_presets {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::size_t kReadBufferSize = 8192;

// These values are positions in `kPresetFields`, and `read_preset_field` is called with such a
// position: "packageIds" arrives as 2. Reordering one list without the other would put values into
// the wrong members.
enum Field : std::size_t { Id, Name, PackageIds, CreatedAt, UpdatedAt };

constexpr json::FieldSpec kPresetFields[] = {
    {"id", true}, {"name", true}, {"packageIds", true}, {"createdAt", true}, {"updatedAt", true},
};
constexpr json::RecordShape kPreset{.name = "PackagePreset", .fields = kPresetFields};

json::Status read_preset_field(json::Reader& r, std::size_t field, PackagePreset& preset) {
  switch (field) {
    case Id:
    case Name: {
      auto text = r.read_string();
      if (!text) return std::unexpected(std::move(text).error());
      (field == Id ? preset.id : preset.name) = std::string(*text);
      return {};
    }
    case PackageIds: {
      auto ids = json::read_string_list(r);
      if (!ids) return std::unexpected(std::move(ids).error());
      preset.package_ids = std::move(*ids);
      return {};
    }
    // Takes positions 3 and 4, the two times. A field added without a case of its own would land
    // here and be read into `updated_at`.
    default: {
      auto millis = r.read_i64();
      if (!millis) return std::unexpected(std::move(millis).error());
      (field == CreatedAt ? preset.created_at : preset.updated_at) = *millis;
      return {};
    }
  }
}

// The whole file's bytes, or why they could not be read.
io::IoResult<std::string> read_whole(const io::DefaultEnvironmentIo& environment, const fs::path& path) {
  auto file = environment.open(path);
  if (!file) return std::unexpected(std::move(file).error());
  std::string content;
  std::array<char, kReadBufferSize> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(std::move(n).error());
    if (*n == 0) return content;
    content.append(buffer.data(), *n);
  }
}

// A rename that fails when the target exists.
io::IoResult<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  // These two can mean that the flag or the call is not supported, so the fallback is worth
  // trying. Other errors, such as EEXIST for a taken name, are final.
  if (err != EINVAL && err != ENOSYS) return std::unexpected(io::os_error(err));
  // The file system cannot rename without replacing: a hard link refuses an
  // existing name as well (a folder cannot be linked and stays where it is).
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(io::os_error(errno));
  // Both names now refer to the same file, and dropping the old one completes the move. If that
  // fails, the new name is taken away again; errno is saved first because the second `unlink` can
  // overwrite it.
  if (::unlink(from.c_str()) != 0) {
    const int unlink_err = errno;
    ::unlink(to.c_str());
    return std::unexpected(io::os_error(unlink_err));
  }
  return {};
}

std::int64_t system_now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Moves the unreadable presets file aside so that the list written next
// replaces nothing the user had, and tells the user where it went.
std::expected<void, CommandError> keep_unreadable_file(const io::DefaultEnvironmentIo& environment,
                                                       std::int64_t now_millis) {
  // The system calls in `rename_no_replace` know nothing of the environment root and would take a
  // relative path from the working directory.
  const fs::path from = environment.resolve(fs::path(presets_relative_path));
  fs::path to = from;
  to += fmt::format(".broken-{}", now_millis);
  // If the name is already taken, for instance by a move in the same millisecond, this fails and
  // the earlier copy survives.
  if (auto moved = rename_no_replace(from, to); !moved) {
    return std::unexpected(CommandError::from_error(
        IoError(moved.error().kind, fmt::format("failed to keep the unreadable {} aside", presets_relative_path),
                moved.error())));
  }
  support::log::warn(commands_target, {.gui_toast = true},
                     "The package presets file could not be read; it was kept as {} and a new list was started",
                     to.string());
  return {};
}

std::expected<io::DefaultEnvironmentIo*, ArgumentError> environment_of(const Invocation& in) {
  return managed_state<io::DefaultEnvironmentIo>(in, "io");
}

// The load and the save, with the section of the thread that holds the lock.
LoadedPresets load_presets_in(const io::DefaultEnvironmentIo& environment, orvandel::state::StoreSection* section);
std::expected<void, CommandError> save_presets_in(const io::DefaultEnvironmentIo& environment,
                                                  std::span<const PackagePreset> presets,
                                                  orvandel::state::StoreSection* section);

// `blocking` is borrowed. `now_millis` is never empty, because `define_package_presets_arms` fills
// in a default, so it is called without a test.
struct Context {
  support::tasks::Pool* blocking;
  std::function<std::int64_t()> now_millis;
};

CommandResult list(const Context& context, Invocation& in) {
  auto environment = environment_of(in);
  if (!environment) return std::unexpected(std::move(environment).error());
  // A broken file gives an empty list here, not an error, and stays in place; only a save or
  // delete moves it.
  auto loaded = support::tasks::run_blocking(*context.blocking, [env = *environment] { return load_package_presets(*env); });
  if (!loaded) return std::unexpected(CommandError::from_error(loaded.error()));
  json::Array out;
  out.reserve(loaded->size());
  for (const PackagePreset& preset : *loaded) out.push_back(preset.to_json());
  return json::Value(std::move(out));
}

// The load-change-save sequence of save and delete, under the presets lock:
// `change` edits the loaded list (it may refuse, and then nothing is
// written) and gets the time of this change.
// The file work runs on the blocking pool, so the section of this thread is
// handed to it.
template <class Change>
CommandResult change_presets(const Context& context, const io::DefaultEnvironmentIo& environment, Change&& change) {
  // Declared first so that it is released last, on every return path. The section has to be looked
  // up on this thread while the guard is held.
  const PresetsGuard lock = lock_package_presets();
  orvandel::state::StoreSection* section = orvandel::state::StoreSection::current(presets_relative_path);
  auto loaded = support::tasks::run_blocking(*context.blocking, [&] { return load_presets_in(environment, section); });
  if (!loaded) return std::unexpected(CommandError::from_error(loaded.error()));
  // One time serves the whole change: it stamps the preset and names the file moved aside.
  const std::int64_t now = context.now_millis();
  auto answer = change(loaded->presets, now);
  // A refusal leaves before any write, so even an unreadable file stays where it is. Saving with
  // an id over such a file ends here, since the empty list contains no id.
  if (!answer) return answer;
  auto written = support::tasks::run_blocking(*context.blocking, [&]() -> std::expected<void, CommandError> {
    if (loaded->unreadable) {
      if (section) {
        // Checked before the move: a good file that another writer has put there since the load
        // must not be moved aside.
        if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
      }
      if (auto kept = keep_unreadable_file(environment, now); !kept) return kept;
      // Nothing is at the path after the move. The section has to know, or the check in
      // `save_presets_in` would still compare with the file that was moved.
      if (section) section->saved(std::nullopt);
    }
    return save_presets_in(environment, loaded->presets, section);
  });
  // The outer failure is that of running the task, the inner one the `CommandError` that the
  // lambda returned.
  if (!written) return std::unexpected(CommandError::from_error(written.error()));
  if (!*written) return std::unexpected(std::move(written->error()));
  return answer;
}

CommandResult save(const Context& context, Invocation& in) {
  auto environment = environment_of(in);
  if (!environment) return std::unexpected(std::move(environment).error());
  auto id = in.args.optional_string("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto name = in.args.required_string("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto package_ids = in.args.required_string_list("packageIds");
  if (!package_ids) return std::unexpected(std::move(package_ids).error());
  return change_presets(context, **environment, [&](std::vector<PackagePreset>& presets, std::int64_t now) -> CommandResult {
    // `*id` is an optional: empty means a new preset, otherwise `**id` is the id to edit. The
    // callable runs at most once, so it may move the arguments out.
    if (!*id) {
      presets.push_back(PackagePreset{.id = velmoth_vpm::environment::new_uuid_v4_simple(),
                                      .name = std::move(*name),
                                      .package_ids = std::move(*package_ids),
                                      .created_at = now,
                                      .updated_at = now});
      return presets.back().to_json();
    }
    auto found = std::ranges::find(presets, **id, &PackagePreset::id);
    if (found == presets.end()) return std::unexpected(CommandError::unrecoverable_message("preset not found"));
    found->name = std::move(*name);
    found->package_ids = std::move(*package_ids);
    // `id`, `created_at` and the place in the list stay: a preset made at 1000 and edited at 5000
    // answers createdAt 1000, updatedAt 5000.
    found->updated_at = now;
    return found->to_json();
  });
}

CommandResult remove(const Context& context, Invocation& in) {
  auto environment = environment_of(in);
  if (!environment) return std::unexpected(std::move(environment).error());
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id).error());
  return change_presets(context, **environment, [&](std::vector<PackagePreset>& presets, std::int64_t) -> CommandResult {
    // An unknown id removes nothing and is no error; the list is still written back and the answer
    // is null.
    std::erase_if(presets, [&](const PackagePreset& p) { return p.id == *id; });
    return json::Value();
  });
}

}  // namespace

json::Value PackagePreset::to_json() const {
  json::Object o;
  o.reserve(5);
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  json::Array ids;
  ids.reserve(package_ids.size());
  for (const std::string& p : package_ids) ids.push_back(json::Value(p));
  o.insert("packageIds", json::Value(std::move(ids)));
  o.insert("createdAt", json::Value(created_at));
  o.insert("updatedAt", json::Value(updated_at));
  return json::Value(std::move(o));
}

// The keys must match `kPresetFields`, since a missing or misspelt one would make the next load
// call the whole file unreadable. `to_json` builds the same keys for the answers, so a new field
// goes into all three.
std::string serialize_package_presets(std::span<const PackagePreset> presets) {
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  w.begin_array();
  for (const PackagePreset& p : presets) {
    w.begin_object();
    w.key("id").string(p.id);
    w.key("name").string(p.name);
    w.key("packageIds").begin_array();
    for (const std::string& id : p.package_ids) w.string(id);
    w.end_array();
    w.key("createdAt").i64(p.created_at);
    w.key("updatedAt").i64(p.updated_at);
    w.end_object();
  }
  w.end_array();
  return out;
}

std::optional<std::vector<PackagePreset>> parse_package_presets(std::string_view bytes) {
  json::Reader r(bytes);
  std::vector<PackagePreset> presets;
  json::Status s = json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
    PackagePreset preset;
    json::Status read = json::read_record(
        r, kPreset, [&](json::Reader& r, std::size_t field) { return read_preset_field(r, field, preset); });
    if (!read) return read;
    presets.push_back(std::move(preset));
    return {};
  });
  // One bad preset among three gives none, not two: a partial list would be written back by the
  // next save and lose the rest. `end()` refuses text after the array.
  if (!s || !r.end()) return std::nullopt;
  return presets;
}

namespace {

LoadedPresets load_presets_in(const io::DefaultEnvironmentIo& environment, orvandel::state::StoreSection* section) {
  if (section) section->load(environment.resolve(fs::path(presets_relative_path)));
  auto bytes = read_whole(environment, fs::path(presets_relative_path));
  // Only a missing file is a normal empty start. Other failures, such as denied permission, set
  // `unreadable`, so the next change moves the file aside first.
  if (!bytes) return LoadedPresets{.presets = {}, .unreadable = bytes.error().kind != ErrorKind::NotFound};
  auto presets = parse_package_presets(*bytes);
  if (!presets) return LoadedPresets{.presets = {}, .unreadable = true};
  return LoadedPresets{.presets = std::move(*presets)};
}

std::expected<void, CommandError> save_presets_in(const io::DefaultEnvironmentIo& environment,
                                                  std::span<const PackagePreset> presets,
                                                  orvandel::state::StoreSection* section) {
  const fs::path path(presets_relative_path);
  if (auto made = environment.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(made.error()));
  }
  if (section) {
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  std::string text = serialize_package_presets(presets);
  if (auto written = environment.write_atomically(path, text); !written) {
    return std::unexpected(CommandError::from_error(written.error()));
  }
  // Noted only after the write succeeded, so a further save under the same guard is compared with
  // this text and not with the loaded one.
  if (section) section->saved(std::move(text));
  return {};
}

}  // namespace

LoadedPresets load_presets_file(const io::DefaultEnvironmentIo& environment) {
  return load_presets_in(environment, orvandel::state::StoreSection::current(presets_relative_path));
}

// Drops the `unreadable` flag, so an empty result may also be a broken file; a caller that means
// to write back needs `load_presets_file`.
std::vector<PackagePreset> load_package_presets(const io::DefaultEnvironmentIo& environment) {
  return load_presets_file(environment).presets;
}

std::expected<void, CommandError> save_package_presets(const io::DefaultEnvironmentIo& environment,
                                                       std::span<const PackagePreset> presets) {
  return save_presets_in(environment, presets, orvandel::state::StoreSection::current(presets_relative_path));
}

PresetsGuard lock_package_presets() {
  // One mutex for the whole process. It is not recursive, so a thread that holds the guard must
  // not ask for another.
  static std::mutex presets_mutex;
  return PresetsGuard(std::unique_lock(presets_mutex), std::string(presets_relative_path));
}

void define_package_presets_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, PresetsOptions options) {
  auto context = std::make_shared<const Context>(
      Context{&blocking, options.now_millis ? std::move(options.now_millis) : system_now_millis});
  (void)dispatcher.define("package_presets_list", [context](Invocation& in) { return list(*context, in); });
  (void)dispatcher.define("package_presets_save", [context](Invocation& in) { return save(*context, in); });
  (void)dispatcher.define("package_presets_delete", [context](Invocation& in) { return remove(*context, in); });
}

}  // namespace orvandel::commands::package_presets
