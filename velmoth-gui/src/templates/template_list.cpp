/*
 * Builds the list of project templates from three sources: built-in entries, template files, and
 * legacy template folders. load_templates runs load_file_templates and load_legacy_templates as
 * two pool jobs and joins their lists, legacy entries last. File templates start out unavailable;
 * resolve_availability then follows their bases and gives each usable one its Unity versions,
 * which requires the full list of built-ins and files. A single unreadable template is logged and
 * left out and does not fail the load.
 */
#include <orvandel/templates/template_list.hpp>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace orvandel::templates {

namespace fs = std::filesystem;
namespace log = support::log;
using support::error::ErrorKind;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::version::UnityChannel;
using velmoth_vpm::version::UnityVersion;

namespace {

constexpr UnityVersion final_unity_release(std::uint16_t major, std::uint8_t minor, std::uint8_t revision) {
  return UnityVersion{major, minor, revision, UnityChannel::Final, 1, 0};
}

// Offered by both VIRoze built-ins, and so the set from which file templates built on them select.
constexpr std::array<UnityVersion, 4> kVirozeVersions = {
    final_unity_release(2019, 4, 31),
    final_unity_release(2022, 3, 6),
    final_unity_release(2022, 3, 22),
    final_unity_release(6000, 0, 67),
};

/// The extension `name` ends in, byte for byte: the current one or an older one.
std::optional<std::string_view> template_extension_of(std::string_view name) {
  // The result views the extension constant, not `name`; migrate_extension uses its length to cut
  // the old ending off.
  if (name.ends_with(template_extension)) return template_extension;
  for (std::string_view older : older_template_extensions) {
    if (name.ends_with(older)) return older;
  }
  return std::nullopt;
}

/// Reads and parses one template file; the failure's text as the warning shows it.
std::expected<PellixTemplateContent, std::string> read_template(const DefaultEnvironmentIo& io, const fs::path& path) {
  // Opening, reading and parsing fail with different error types; each is turned into text here,
  // so the caller has one kind of failure to log.
  auto file = io.open(path);
  if (!file) return std::unexpected(file.error().to_string());
  auto bytes = velmoth_vpm::utils::read_to_end(std::move(*file));
  if (!bytes) return std::unexpected(bytes.error().to_string());
  auto content = parse_template_file(*bytes);
  if (!content) return std::unexpected(content.error().message_with_position());
  return std::move(*content);
}

/// Gives a file with an older extension the current one; the path the file
/// has afterwards.
fs::path migrate_extension(const DefaultEnvironmentIo& io, const fs::path& path, std::string_view older) {
  // Base.pellixtemplate becomes Base.orvandel-template: the old ending is cut by its length and
  // the current one appended.
  std::string renamed = path.native();
  renamed.resize(renamed.size() - older.size());
  renamed += template_extension;
  const fs::path to(std::move(renamed));
  // A file that already has the new name is not replaced. The rename then fails, the old path is
  // returned, and the template stays in use under its old name.
  if (auto moved = io.rename_no_replace(path, to); !moved) {
    log::warn(templates_target, "failed to migrate {} to .orvandel-template: {}", path.string(),
              moved.error().to_string());
    return path;
  }
  log::info(templates_target, "migrated legacy template {} → {}", path.string(), to.string());
  return to;
}

/// Whether `path` is a regular file itself (a link, even to a file, is not).
bool is_plain_file(const fs::path& path) {
  // lstat looks at the entry itself, where stat would follow a link; a failed call counts as not a
  // plain file.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The version of a Unity editor as a range test sees it: major.minor.revision.
velmoth_vpm::version::Version plain_version(const UnityVersion& v) { return {v.major, v.minor, v.revision}; }

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const UnityVersion> viroze_template_versions() { return kVirozeVersions; }

// These entries have no content and are available from the start, which makes them the fixed ends
// at which resolve_availability stops. The versions are copied, so `blank_versions` need not
// outlive the call.
std::vector<ProjectTemplate> builtin_templates(std::span<const UnityVersion> blank_versions) {
  std::vector<ProjectTemplate> out;
  out.reserve(3);
  auto builtin = [&](std::string_view name, std::string_view id, std::span<const UnityVersion> versions) {
    ProjectTemplate t;
    t.display_name = std::string(name);
    t.id = std::string(id);
    t.unity_versions.assign(versions.begin(), versions.end());
    t.available = true;
    out.push_back(std::move(t));
  };
  builtin("VIRoze Avatars", avatars_template_id, kVirozeVersions);
  builtin("VIRoze Worlds", worlds_template_id, kVirozeVersions);
  builtin("Blank", blank_template_id, blank_versions);
  return out;
}

// Returns the templates that could be read, in listing order. A missing folder is normal and gives
// an empty list without a warning; other listing failures are logged and also give an empty list.
std::vector<TemplateFile> read_template_files(const DefaultEnvironmentIo& io) {
  std::vector<TemplateFile> out;
  const fs::path folder(templates_folder);
  auto listing = io.read_dir(folder);
  if (!listing) {
    if (listing.error().kind != ErrorKind::NotFound) {
      log::warn(templates_target, "failed to read velmoth/templates directory {}: {}", folder.string(),
                listing.error().to_string());
    }
    return out;
  }
  for (;;) {
    auto entry = listing->next();
    if (!entry || !*entry) break;  // a failed read ends the listing
    const fs::path& name = (*entry)->file_name();
    // The name is tested first, so entries with other endings are passed over without being
    // opened.
    const auto extension = template_extension_of(name.native());
    if (!extension) continue;
    const auto type = (*entry)->file_type();
    if (!type || !type->is_file) continue;
    fs::path path = folder / name;
    // The listing calls every entry that is neither folder nor link a file;
    // a pipe or socket would never be read to its end.
    if (!is_plain_file(io.resolve(path))) continue;
    auto content = read_template(io, path);
    if (!content) {
      log::warn(templates_target, "Error loading template at {}: {}", path.string(), content.error());
      continue;
    }
    // Renamed after a successful parse, so a file that cannot be read as a template keeps its
    // name. The path stored below is the one the file has afterwards.
    if (*extension != template_extension) path = migrate_extension(io, path, *extension);
    out.push_back(TemplateFile{std::move(path), std::move(*content)});
  }
  return out;
}

// Settles which templates can be used and for which Unity versions. `by_id` holds views of the ids
// inside `templates`, so the vector must not be resized and no id changed while this runs; the
// function writes just `unity_versions` and `available`. If two entries share an id, emplace keeps
// the first.
void resolve_availability(std::vector<ProjectTemplate>& templates) {
  std::unordered_map<std::string_view, std::size_t> by_id;
  by_id.reserve(templates.size());
  for (std::size_t i = 0; i < templates.size(); ++i) by_id.emplace(templates[i].id, i);

  // Each chain is walked once: down to a template already settled (or a
  // missing base, or back to one on the walk: a circle), then settled from
  // there back up, every template on it with its base settled before it.
  enum class State : std::uint8_t { Open, OnWalk, Settled };
  std::vector<State> state(templates.size(), State::Open);
  // Entries that are available already, or have no content and so no base to follow, are final
  // from the start.
  for (std::size_t i = 0; i < templates.size(); ++i) {
    if (templates[i].available || !templates[i].content) state[i] = State::Settled;
  }
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < templates.size(); ++start) {
    walk.clear();
    bool broken = false;
    // With A on B and B on Blank, the walk from A collects A and B and stops at Blank, which is
    // settled. Going back, B takes its versions from Blank, then A from B. A later start at B
    // finds it settled and has nothing to do.
    for (std::size_t current = start; state[current] != State::Settled;) {
      // Each walk settles all it marked before the next begins, so an OnWalk mark met here belongs
      // to this walk and means a circle.
      if (state[current] == State::OnWalk) {
        broken = true;
        break;
      }
      state[current] = State::OnWalk;
      walk.push_back(current);
      const auto& content = templates[current].content;  // set on every template not settled at the start
      const auto base = content ? by_id.find(content->base.value) : by_id.end();
      if (base == by_id.end()) {
        broken = true;
        break;
      }
      current = base->second;
    }
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      // Broken templates are settled too. A later chain that reaches one stops there, finds it
      // unavailable and stays unavailable itself.
      state[*it] = State::Settled;
      if (broken) continue;  // stays unavailable for good
      ProjectTemplate& t = templates[*it];
      if (!t.content) continue;
      // The find cannot miss: in a walk that is not broken, each base was found on the way down.
      const ProjectTemplate& b = templates[by_id.find(t.content->base.value)->second];
      if (!b.available) continue;
      if (!t.content->unity_version) {
        t.unity_versions = b.unity_versions;
      } else {
        t.unity_versions.clear();
        // The base's versions are filtered in their order. From 2019.4.31, 2022.3.6, 2022.3.22 and
        // 6000.0.67, the range ">=2022.3.0" keeps the last three. If none matches, the template is
        // still marked available, with an empty version list.
        for (const UnityVersion& v : b.unity_versions) {
          if (t.content->unity_version->matches(plain_version(v), velmoth_vpm::version::PrereleaseAcceptance::WhenNamed)) {
            t.unity_versions.push_back(v);
          }
        }
      }
      t.available = true;
    }
  }
}

std::vector<ProjectTemplate> load_file_templates(const DefaultEnvironmentIo& io,
                                                 std::span<const UnityVersion> blank_versions) {
  std::vector<ProjectTemplate> list = builtin_templates(blank_versions);
  // Keys are owned strings, not views: `list` grows and its entries are replaced below, which
  // would leave views into it dangling.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < list.size(); ++i) position.emplace(list[i].id, i);

  for (TemplateFile& file : read_template_files(io)) {
    // A file without an id gets a newly generated one, so its id differs from one load to the
    // next.
    std::string id = file.content.id ? file.content.id->value
                                     : std::string(user_template_prefix) + velmoth_vpm::environment::new_uuid_v4_simple();
    ProjectTemplate entry{.display_name = file.content.display_name,
                          .id = id,
                          .unity_versions = {},
                          .content = std::nullopt,
                          .source_path = std::move(file.path),
                          .update_date = file.content.update_date,
                          .available = false};
    // Moved last, because the fields above are copied out of the same content.
    entry.content = std::move(file.content);
    if (auto known = position.find(id); known != position.end()) {
      list[known->second] = std::move(entry);  // the later file wins, in the earlier one's place
    } else {
      position.emplace(std::move(id), list.size());
      list.push_back(std::move(entry));
    }
  }
  // Runs after all files are in, since a template may be listed before the one it builds on.
  resolve_availability(list);
  return list;
}

std::vector<ProjectTemplate> load_legacy_templates(const DefaultEnvironmentIo& io) {
  std::vector<ProjectTemplate> out;
  // Resolved up front because lstat in is_plain_file works on real paths, not on those relative to
  // `io`.
  const fs::path folder = io.resolve(fs::path(legacy_templates_folder));
  auto listing = io.read_dir(folder);
  if (!listing) {
    if (listing.error().kind != ErrorKind::NotFound) {
      log::warn(templates_target, "failed to read Templates directory {}: {}", folder.string(),
                listing.error().to_string());
    }
    return out;
  }
  for (;;) {
    auto entry = listing->next();
    if (!entry || !*entry) break;  // a failed read ends the listing
    const auto type = (*entry)->file_type();
    if (!type || !type->is_dir) continue;
    const std::string& name = (*entry)->file_name().native();
    // The name becomes the display name and part of the id, both of which are text, so a folder
    // whose name is not UTF-8 is passed over.
    if (!support::text::is_valid_utf8(name)) continue;
    fs::path template_folder = folder / name;
    // A folder without a regular package.json is not taken for a project and is skipped silently;
    // one that has it but fails to load is logged.
    if (!is_plain_file(template_folder / "package.json")) continue;
    auto project = velmoth_vpm::unity_project::UnityProject::load(template_folder);
    if (!project) {
      log::warn(templates_target, "failed to load user template {}: {}", name, project.error().to_string());
      continue;
    }
    // Needs no resolving: the one Unity version is the project's own. A folder named Base gets the
    // id "com.quenwick7.velmoth.zur.Base", from which legacy_template_name recovers the folder
    // name.
    out.push_back(ProjectTemplate{.display_name = name,
                                  .id = std::string(legacy_template_prefix) + name,
                                  .unity_versions = {project->unity_version},
                                  .content = std::nullopt,
                                  .source_path = std::move(template_folder),
                                  .update_date = std::nullopt,
                                  .available = true});
  }
  return out;
}

std::expected<std::vector<ProjectTemplate>, support::error::IoError> load_templates(
    const DefaultEnvironmentIo& io, std::span<const UnityVersion> unity_versions, support::tasks::Pool& blocking) {
  // The span is captured by value but still views the caller's array. That array and `io` must
  // live until the joins below, which this function waits for.
  auto files = blocking.spawn([&io, unity_versions] { return load_file_templates(io, unity_versions); });
  auto legacy = blocking.spawn([&io] { return load_legacy_templates(io); });
  // Both are joined before either result is looked at: the jobs use `io`.
  auto legacy_list = legacy.join();
  auto list = files.join();
  // The loaders return plain lists and log their own trouble, so an error here comes from the job
  // itself, not from a missing folder.
  if (!list) return std::unexpected(list.error().to_io_error());
  if (!legacy_list) return std::unexpected(legacy_list.error().to_io_error());
  list->reserve(list->size() + legacy_list->size());
  // Ids are not compared between the lists. A file template cannot hold one with the legacy
  // prefix, as allowed_as_file_id refuses it.
  for (ProjectTemplate& t : *legacy_list) list->push_back(std::move(t));
  return std::move(*list);
}

}  // namespace orvandel::templates
