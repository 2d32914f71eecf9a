/*
 * Keeps named snapshots of a Blender version's settings in one JSON file and answers the commands
 * that list, save and delete them. A change takes lock_templates, reads the list through
 * templates_for_change, alters it in memory and writes the whole file back with save_templates;
 * listing only reads. The store section that is current for the file's path links the two ends:
 * reading loads it, and saving checks it before the write and updates it afterwards. An unreadable
 * file lists as empty and is moved aside only when a change is about to replace it.
 */
#include <orvandel/commands/blender_templates/templates.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender_templates {

namespace {
namespace templates_detail {

namespace fs = std::filesystem;
namespace json = support::json;
namespace vio = velmoth_vpm::io;

constexpr std::string_view templates_target = "orvandel::commands::blender_templates";

// The position in this table is the field number that read_template switches on, and the names
// must match the keys that to_json writes.
constexpr std::array<json::FieldSpec, 4> template_fields{{
    {"id", true},
    {"name", true},
    {"snapshot", true},
    {"createdAt", true},
}};
constexpr json::RecordShape template_shape{.name = "BlenderTemplate", .fields = template_fields, .accept_array = false};

json::Result<BlenderTemplate> read_template(json::Reader& r) {
  BlenderTemplate t;
  auto read = json::read_record(r, template_shape, [&t](json::Reader& r, std::size_t field) -> json::Status {
    // 0 is the id, 1 the name and 2 the snapshot; any other number is read as the integer
    // createdAt. A field added to the table needs its own case, or it lands in that default
    // branch.
    switch (field) {
      case 0:
      case 1: {
        auto text = r.read_string();
        if (!text) return std::unexpected(std::move(text).error());
        (field == 0 ? t.id : t.name).assign(*text);
        return {};
      }
      case 2: {
        auto snapshot = orvandel::blender::read_settings_snapshot_value(r);
        if (!snapshot) return std::unexpected(std::move(snapshot).error());
        t.snapshot = std::move(*snapshot);
        return {};
      }
      default: {
        auto at = r.read_i64();
        if (!at) return std::unexpected(std::move(at).error());
        t.created_at = *at;
        return {};
      }
    }
  });
  if (!read) return std::unexpected(std::move(read).error());
  return t;
}

/// Moves an unreadable file aside before it is written over.
std::expected<void, CommandError> move_unreadable_aside(const vio::DefaultEnvironmentIo& io) {
  const fs::path from(templates_relative_path);
  fs::path to = from;
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // += appends to the file name without a separator, so the moved file stays in the same folder,
  // for example with the ending ".broken-1700000000000".
  to += fmt::format(".broken-{}", millis.count());
  // If that name is already taken the rename fails instead of replacing an earlier file. The error
  // then stops the whole change, which leaves the unreadable file in place and not overwritten.
  if (auto moved = io.rename_no_replace(from, to); !moved) {
    return std::unexpected(CommandError::from_error(
        moved.error().context(fmt::format("failed to move the unreadable {} aside", io.resolve(from).string()))));
  }
  support::log::warn(templates_target, "The templates file {} could not be read; it was moved to {}",
                     io.resolve(from).string(), io.resolve(to).string());
  return {};
}

/// The templates for a change: the file's, an unreadable file moved aside.
std::expected<std::vector<BlenderTemplate>, CommandError> templates_for_change(const vio::DefaultEnvironmentIo& io) {
  // Call this only with the templates lock held, as the file may be moved here. An absent file is
  // no error and gives an empty list, so the first save starts from nothing.
  TemplatesFile file = read_templates_file(io);
  if (file.state == TemplatesFile::State::Unreadable) {
    if (auto moved = move_unreadable_aside(io); !moved) return std::unexpected(std::move(moved).error());
    // The section was loaded while the unreadable file was still in place. It is told that nothing
    // is stored now, because save_templates calls its check next and the file it knew has just
    // been moved away.
    if (auto* section = orvandel::state::StoreSection::current(templates_relative_path)) section->saved(std::nullopt);
  }
  return std::move(file.templates);
}

CommandResult list_templates(Invocation& in) {
  auto io = managed_state<vio::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  std::vector<BlenderTemplate> templates = load_templates(**io);
  // Newest first. Saves append to the file, and the stable sort keeps that order for templates
  // made in the same millisecond.
  std::ranges::stable_sort(templates, std::ranges::greater{}, &BlenderTemplate::created_at);
  json::Array out;
  out.reserve(templates.size());
  for (const BlenderTemplate& t : templates) out.push_back(t.to_json());
  return json::Value(std::move(out));
}

CommandResult save_template(Invocation& in) {
  auto io = managed_state<vio::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto name = in.args.required_string("name");
  if (!name) return std::unexpected(std::move(name.error()));
  // Keyed as every other per-version command keys it: a listed folder by its
  // own name.
  auto key = orvandel::blender::listed_or_safe_key(*folder);
  if (!key) return std::unexpected(std::move(key.error()));
  // `trimmed` is a view into `name` and is copied into the template below, so `name` must not be
  // moved from before that. A name of white space alone is refused before the lock is taken.
  const std::string_view trimmed = support::text::trim_white_space(*name);
  if (trimmed.empty()) return std::unexpected(CommandError::unrecoverable_message("A template name is required"));

  // Taken before the file is read and held until the return. Otherwise two saves at once could
  // both read the same list, and the later write would lose the other's template.
  const auto lock = lock_templates();
  BlenderTemplate made{
      .id = velmoth_vpm::environment::new_uuid_v4_simple(),
      .name = std::string(trimmed),
      .snapshot = orvandel::blender::settings_snapshot_of((*config)->get()->config, *key),
      .created_at =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count(),
  };
  auto templates = templates_for_change(**io);
  if (!templates) return std::unexpected(std::move(templates).error());
  // A copy goes into the list because `made` is still needed for the answer, which gives the
  // caller the new id and time.
  templates->push_back(made);
  if (auto saved = save_templates(**io, *templates); !saved) return std::unexpected(std::move(saved).error());
  return made.to_json();
}

CommandResult delete_template(Invocation& in) {
  auto io = managed_state<vio::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  const auto lock = lock_templates();
  auto templates = templates_for_change(**io);
  if (!templates) return std::unexpected(std::move(templates).error());
  // An id that matches nothing is not an error: the list is written back unchanged and the answer
  // is null, so deleting twice gives the same result.
  std::erase_if(*templates, [&](const BlenderTemplate& t) { return t.id == *id; });
  if (auto saved = save_templates(**io, *templates); !saved) return std::unexpected(std::move(saved).error());
  return json::Value();
}

}  // namespace templates_detail
}  // namespace

namespace btd = templates_detail;

// This one form serves both as the answer to the page and as the file's content, so renaming a key
// also changes what read_template must accept.
support::json::Value BlenderTemplate::to_json() const {
  namespace json = support::json;
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  // An unset text is written as an explicit null, so both keys are present in every snapshot.
  auto text = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); };
  json::Object s;
  s.insert("themeId", text(snapshot.theme_id));
  s.insert("launchArgs", text(snapshot.launch_args));
  json::Array scripts;
  scripts.reserve(snapshot.startup_scripts.size());
  for (const std::string& script : snapshot.startup_scripts) scripts.emplace_back(script);
  s.insert("startupScripts", json::Value(std::move(scripts)));
  o.insert("snapshot", json::Value(std::move(s)));
  o.insert("createdAt", json::Value(created_at));
  return json::Value(std::move(o));
}

std::expected<std::vector<BlenderTemplate>, support::json::Error> read_templates_text(std::string_view text) {
  namespace json = support::json;
  json::Reader r(text);
  std::vector<BlenderTemplate> out;
  // One bad template fails the whole read and nothing partial is returned. A change would
  // otherwise write back a shortened list and lose the rest.
  json::Status read = json::read_seq(r, [&out](json::Reader& r, std::size_t) -> json::Status {
    auto t = btd::read_template(r);
    if (!t) return std::unexpected(std::move(t).error());
    out.push_back(std::move(*t));
    return {};
  });
  // Refuses text after the closing bracket, so "[] x" is an error even though its array is fine.
  if (read) read = r.end();
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

std::string templates_text(const std::vector<BlenderTemplate>& templates) {
  namespace json = support::json;
  json::Array list;
  list.reserve(templates.size());
  for (const BlenderTemplate& t : templates) list.push_back(t.to_json());
  return json::to_pretty(json::Value(std::move(list)));
}

TemplatesFile read_templates_file(const velmoth_vpm::io::DefaultEnvironmentIo& io) {
  const std::filesystem::path path(templates_relative_path);
  // Loaded before the bytes are read, so that what the section knows of the file is not newer than
  // the list returned from here.
  if (auto* section = orvandel::state::StoreSection::current(templates_relative_path)) section->load(io.resolve(path));
  auto bytes = io.read_bounded(path, max_templates_file_size);
  if (!bytes) {
    // Something that is there but does not open or read is unreadable all the same.
    return TemplatesFile{.state = io.metadata(path) ? TemplatesFile::State::Unreadable : TemplatesFile::State::Absent,
                         .templates = {}};
  }
  auto read = read_templates_text(*bytes);
  if (!read) return TemplatesFile{.state = TemplatesFile::State::Unreadable, .templates = {}};
  return TemplatesFile{.state = TemplatesFile::State::Read, .templates = std::move(*read)};
}

std::vector<BlenderTemplate> load_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io) {
  // Drops the state, so the caller can't tell an absent or unreadable file from an empty list;
  // code that means to write needs templates_for_change instead.
  return read_templates_file(io).templates;
}

// Takes no lock of its own: the caller must hold the guard from lock_templates since before it
// read the list.
std::expected<void, CommandError> save_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                 const std::vector<BlenderTemplate>& templates) {
  const std::filesystem::path path(templates_relative_path);
  if (auto made = io.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(
        made.error().context(fmt::format("failed to create {}", io.resolve(path.parent_path()).string()))));
  }
  auto* section = orvandel::state::StoreSection::current(templates_relative_path);
  if (section) {
    // Must come before the write: a failed check ends the save with the file as it was.
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  std::string text = templates_text(templates);
  if (auto written = io.write_atomically(path, text); !written) {
    return std::unexpected(
        CommandError::from_error(written.error().context(fmt::format("failed to save {}", io.resolve(path).string()))));
  }
  // Only after a successful write, so a failed one leaves the section with its former record. The
  // text is moved, and must not be used after this.
  if (section) section->saved(std::move(text));
  return {};
}

TemplatesGuard lock_templates() {
  // One mutex for the whole process, handed over locked inside the guard and released when the
  // guard goes. It is not recursive, so a thread that holds the guard must not call this again.
  static std::mutex lock;
  return TemplatesGuard(std::unique_lock(lock), std::string(templates_relative_path));
}

void define_blender_templates_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("blender_templates_list", btd::list_templates);
  (void)dispatcher.define("blender_templates_save", btd::save_template);
  (void)dispatcher.define("blender_templates_delete", btd::delete_template);
}

}  // namespace orvandel::commands::blender_templates
