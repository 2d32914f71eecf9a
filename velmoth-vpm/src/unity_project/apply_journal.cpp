/*
 * Writes, reads and plays back the journal of a package apply run. During a run, save_journal puts
 * the text made by journal_text on disk; on a later load recover_interrupted_changes finds the
 * staging folders that hold a journal, takes the project lock and hands each folder to
 * recover_run. There parse_journal rebuilds the ApplyJournal and refuses paths that a run would
 * not have written, because recovery renames, overwrites and removes what the journal names.
 * Recovery may itself be cut short and repeated, so its steps look at what is on disk first and
 * pass over work already done.
 */
#include <velmoth_vpm/unity_project/apply_journal.hpp>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/unity_project/project_lock.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::unity_project {

namespace json = support::json;
namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::string_view apply_journal_target = "velmoth_vpm::unity_project::apply_journal";
constexpr std::string_view kJournalPackagesFolder = "Packages";
// The two files a journal may ask to restore. is_own_copy refuses other names, so a further
// manifest that a run saves has to be listed here too.
constexpr std::string_view kManifestNames[] = {"vpm-manifest.json", "manifest.json"};

// These words are the file format: parse_journal compares against the same three, so both places
// have to change together.
std::string_view state_name(JournalState state) {
  switch (state) {
    case JournalState::Installing:
      return "installing";
    case JournalState::Moving:
      return "moving";
    case JournalState::Committed:
      return "committed";
  }
  // Reached only by a value outside the enumeration, since the switch returns for each of its
  // members.
  return "installing";
}

// A name the run could have moved: one plain component.
bool is_plain_name(std::string_view name) {
  // Both kinds of slash and the colon are refused on every platform, so a name can neither leave
  // its folder nor name a drive: "com.a" passes, while "..", "a/b" and "C:" do not.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The name of `path` when it is `folder`/<plain name>.
std::optional<std::string> name_in(const fs::path& path, const fs::path& folder) {
  // Compares spelling and does not look at the disk, so the same place written another way, such
  // as Packages/./com.a, gives none.
  if (path.parent_path().generic_string() != folder.generic_string()) return std::nullopt;
  std::string name = path.filename().string();
  if (!is_plain_name(name)) return std::nullopt;
  return name;
}

// Accepts the two kinds of move a run makes, and both ends must carry the same name. With the
// staging folder Temp/velmoth/u, Packages/com.a may go to Temp/velmoth/u/remove/com.a, but not to
// remove/com.b and not into another run's folder.
bool is_own_move(const FolderMove& move, const fs::path& staging) {
  if (auto name = name_in(move.from, fs::path(kJournalPackagesFolder))) {
    return move.to.generic_string() == (staging / "remove" / *name).generic_string();
  }
  if (auto name = name_in(move.from, staging / "install")) {
    return move.to.generic_string() == (fs::path(kJournalPackagesFolder) / *name).generic_string();
  }
  return false;
}

// The copy, when there is one, must have the manifest's own name inside "manifests". That path is
// relative to the staging folder, which restore_manifest puts in front of it.
bool is_own_copy(const ManifestCopy& copy) {
  const auto name = name_in(copy.path, fs::path(kJournalPackagesFolder));
  if (!name || std::find(std::begin(kManifestNames), std::end(kManifestNames), *name) == std::end(kManifestNames)) {
    return false;
  }
  return !copy.copy || copy.copy->generic_string() == (fs::path("manifests") / *name).generic_string();
}

const json::Value* member(const json::Object& object, std::string_view key) { return object.find(key); }

// Gives none both for a missing key and for a value that is not a string, so callers need one
// check for the two.
std::optional<std::string> text_of(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  const auto* s = value->if_string();
  if (s == nullptr) return std::nullopt;
  return std::string(s->view());
}

IoError invalid(const fs::path& staging, std::string_view what) {
  return IoError(ErrorKind::InvalidData, fmt::format("invalid journal in {}: {}", staging.generic_string(), what));
}

// Whether something is at the path (a link counts itself, not its target).
enum class Presence { Absent, Present, Unknown };

// A failed look is Unknown and not Absent, because recover_run takes Absent as leave to skip a
// move or to rename onto the place.
Presence presence(const io::ProjectRootIo& io, const fs::path& path) {
  auto resolved = io.resolve(path, io::ProjectRootIo::Use::Entry);
  if (!resolved) return Presence::Unknown;
  std::error_code ec;
  const auto status = fs::symlink_status(*resolved, ec);
  // A missing path can set the error code as well, so the type is tested first; in the other order
  // a free place would come out as Unknown.
  if (status.type() == fs::file_type::not_found) return Presence::Absent;
  if (ec) return Presence::Unknown;
  return Presence::Present;
}

// Puts one manifest back as the copy has it; true when it is.
bool restore_manifest(const io::ProjectRootIo& io, const fs::path& staging, const ManifestCopy& copy,
                      const support::log::Keys& keys) {
  const std::string path = copy.path.generic_string();
  // Two layers: an error means the file could not be read, an empty optional that there is no such
  // file.
  auto current = utils::read_file_if_exists(io, copy.path);
  if (!current) {
    support::log::warn(apply_journal_target, keys, "cannot read {}: {}", path, current.error());
    return false;
  }
  // Without a copy the file did not exist before the run, so putting it back means removing it; if
  // it is already gone, nothing is left to do.
  if (!copy.copy) {
    if (!*current) return true;
    if (auto removed = io.remove_file(copy.path); !removed && removed.error().kind != ErrorKind::NotFound) {
      support::log::warn(apply_journal_target, keys, "cannot remove {}: {}", path, removed.error());
      return false;
    }
    support::log::info(apply_journal_target, keys, "removed {}, which the interrupted package changes had created", path);
    return true;
  }
  auto earlier = utils::read_file_if_exists(io, staging / *copy.copy);
  // A missing copy and an unreadable one end alike: the manifest stays as it is and the run counts
  // as not undone.
  if (!earlier || !*earlier) {
    support::log::warn(apply_journal_target, keys, "the copy of {} is missing from {}", path, staging.generic_string());
    return false;
  }
  // Equal bytes are not written again. This is the usual case for a run that stopped before it
  // saved its manifests, and for a recovery that is repeated.
  if (*current && **current == **earlier) return true;
  auto made = io.create_dir_all(copy.path.parent_path());
  auto written = made ? io.write_atomically(copy.path, **earlier) : made;
  if (!written) {
    support::log::warn(apply_journal_target, keys, "cannot restore {}: {}", path, written.error());
    return false;
  }
  support::log::info(apply_journal_target, keys, "restored {} as it was before the interrupted package changes", path);
  return true;
}

// The caller must hold the project lock, since a run in progress has a journal that looks just
// like an interrupted one.
void recover_run(const io::ProjectRootIo& io, const fs::path& staging, const support::log::Keys& keys) {
  const std::string folder = staging.generic_string();
  auto bytes = utils::read_file_if_exists(io, staging / std::string(kJournalName));
  if (!bytes || !*bytes) return;  // gone meanwhile, or unreadable: nothing to go on
  auto journal = parse_journal(**bytes, staging);
  if (!journal) {
    // The staging folder may hold the only copy of a package that was moved aside, so a journal
    // that cannot be understood is no ground for deleting it.
    support::log::warn(apply_journal_target, keys, "leaving {} alone: {}", folder, journal.error());
    return;
  }
  // The new manifests were saved before this state was written, so what is left in the folder is
  // leftovers and not something to move back.
  if (journal->state == JournalState::Committed) {
    (void)io.remove_dir_all(staging);
    support::log::info(apply_journal_target, keys, "removed {}, left by package changes that were applied in full", folder);
    return;
  }

  bool complete = true;
  // Reverse order frees the places. For an upgrade of com.a, the new folder first goes from
  // Packages/com.a back to install/com.a, and only then can the earlier one return from
  // remove/com.a to Packages/com.a.
  for (auto it = journal->moves.rbegin(); it != journal->moves.rend(); ++it) {
    const std::string from = it->from.generic_string();
    const std::string to = it->to.generic_string();
    const Presence moved = presence(io, it->to);
    if (moved == Presence::Absent) continue;  // never happened, or already taken back
    // The rename needs a place known to be empty, so Unknown counts as taken. The loop goes on
    // with the remaining moves, but the run is now incomplete and its folder is kept.
    if (moved == Presence::Unknown || presence(io, it->from) != Presence::Absent) {
      support::log::warn(apply_journal_target, keys, "cannot move {} back to {}: that place is taken or cannot be read", to, from);
      complete = false;
      continue;
    }
    // The parent may be gone by now, for instance when Packages itself was deleted after the run
    // stopped.
    auto made = io.create_dir_all(it->from.parent_path());
    auto back = made ? io.rename(it->to, it->from) : made;
    if (!back) {
      support::log::warn(apply_journal_target, keys, "cannot move {} back to {}: {}", to, from, back.error());
      complete = false;
      continue;
    }
    support::log::info(apply_journal_target, keys, "moved {} back to {}", to, from);
  }
  // The manifests wait until every folder is back, so they do not list packages whose folders are
  // still in staging. A journal in the installing state has neither moves nor manifests and goes
  // straight to the removal of its folder.
  if (complete && journal->manifests) {
    // The call stands to the left of && so that the second manifest is still tried after the first
    // has failed.
    for (const auto& copy : *journal->manifests) complete = restore_manifest(io, staging, copy, keys) && complete;
  }
  if (!complete) {
    support::log::warn(apply_journal_target, keys,
                       "the package changes interrupted in {} could not be undone in full; the folder is kept", folder);
    return;
  }
  (void)io.remove_dir_all(staging);
  support::log::info(apply_journal_target, keys, "undid the package changes that were interrupted in {}", folder);
}

// The staging folders that hold a journal.
std::vector<fs::path> journaled_runs(const io::ProjectRootIo& io) {
  std::vector<fs::path> runs;
  const fs::path root{std::string(kStagingRoot)};
  auto listing = io.read_dir(root);
  // A project without a staging root, the normal case, ends here with no runs.
  if (!listing) return runs;
  for (;;) {
    auto entry = listing->next();
    // An error while listing ends the loop just as the end of the folder does; the runs found so
    // far are still returned.
    if (!entry || !*entry) break;
    auto type = (*entry)->file_type();
    if (!type || !type->is_dir) continue;
    const fs::path staging = root / (*entry)->file_name();
    if (io.is_file(staging / std::string(kJournalName))) runs.push_back(staging);
  }
  // Gives recovery and its log lines the same order whatever order the file system lists the
  // folders in.
  std::sort(runs.begin(), runs.end());
  return runs;
}

}  // namespace

// The manifests key is left out until the copies are taken, while moves is written even when
// empty, because parse_journal insists on that one.
std::string journal_text(const ApplyJournal& journal) {
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  w.begin_object();
  w.key("state").string(state_name(journal.state));
  if (journal.manifests) {
    w.key("manifests").begin_array();
    for (const auto& m : *journal.manifests) {
      // The copy key is written even when there is no copy, as null, so a file that did not exist
      // differs from an entry that was cut or damaged.
      w.begin_object().key("path").string(m.path.generic_string()).key("copy");
      if (m.copy) {
        w.string(m.copy->generic_string());
      } else {
        w.null();
      }
      w.end_object();
    }
    w.end_array();
  }
  w.key("moves").begin_array();
  for (const auto& move : journal.moves) {
    w.begin_object().key("from").string(move.from.generic_string()).key("to").string(move.to.generic_string()).end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

io::IoResult<ApplyJournal> parse_journal(std::string_view bytes, const fs::path& staging) {
  auto value = json::parse(bytes);
  if (!value) return std::unexpected(invalid(staging, value.error().to_string()));
  const json::Object* root = value->if_object();
  if (root == nullptr) return std::unexpected(invalid(staging, "not an object"));

  ApplyJournal journal;
  // A missing or non-text state is none, which equals none of the three words and so ends in the
  // unknown state error.
  const auto state = text_of(member(*root, "state"));
  if (state == "installing") {
    journal.state = JournalState::Installing;
  } else if (state == "moving") {
    journal.state = JournalState::Moving;
  } else if (state == "committed") {
    journal.state = JournalState::Committed;
  } else {
    return std::unexpected(invalid(staging, "unknown state"));
  }

  // Absence is allowed and leaves the member empty, as in a journal saved while packages were
  // still being installed.
  if (const json::Value* manifests = member(*root, "manifests")) {
    const json::Array* list = manifests->if_array();
    if (list == nullptr) return std::unexpected(invalid(staging, "\"manifests\" is not a list"));
    auto& copies = journal.manifests.emplace();
    for (const auto& item : *list) {
      const json::Object* entry = item.if_object();
      const auto path = entry != nullptr ? text_of(member(*entry, "path")) : std::nullopt;
      const json::Value* copy = entry != nullptr ? member(*entry, "copy") : nullptr;
      if (!path || copy == nullptr || (!copy->is_null() && !copy->is_string())) {
        return std::unexpected(invalid(staging, "a manifest entry needs \"path\" and \"copy\""));
      }
      ManifestCopy m{fs::path(*path), std::nullopt};
      if (auto text = text_of(copy)) m.copy = fs::path(*text);
      // One entry that does not fit refuses the whole journal; restoring part of a run would leave
      // folders and manifests that do not belong together.
      if (!is_own_copy(m)) return std::unexpected(invalid(staging, "manifest entry " + *path + " is not one of the run's"));
      copies.push_back(std::move(m));
    }
  }

  const json::Value* moves = member(*root, "moves");
  const json::Array* list = moves != nullptr ? moves->if_array() : nullptr;
  if (list == nullptr) return std::unexpected(invalid(staging, "\"moves\" is not a list"));
  for (const auto& item : *list) {
    const json::Object* entry = item.if_object();
    const auto from = entry != nullptr ? text_of(member(*entry, "from")) : std::nullopt;
    const auto to = entry != nullptr ? text_of(member(*entry, "to")) : std::nullopt;
    if (!from || !to) return std::unexpected(invalid(staging, "a move needs \"from\" and \"to\""));
    FolderMove move{fs::path(*from), fs::path(*to)};
    if (!is_own_move(move, staging)) {
      return std::unexpected(invalid(staging, fmt::format("the move of {} to {} is not one of the run's", *from, *to)));
    }
    journal.moves.push_back(std::move(move));
  }
  return journal;
}

// Writes the whole journal anew instead of appending, so a stop during a save leaves no half entry
// for parse_journal to trip over.
io::IoResult<void> save_journal(const io::ProjectRootIo& io, const fs::path& staging, const ApplyJournal& journal) {
  return io.write_atomically(staging / std::string(kJournalName), journal_text(journal));
}

void recover_interrupted_changes(const io::ProjectRootIo& io) {
  // Looks before locking, so loading a project with nothing to recover does not touch the lock.
  if (journaled_runs(io).empty()) return;
  const support::log::Keys keys{.project_path = io.root().string()};
  // Again two layers: an error means that locking failed, an empty optional that another holder
  // has the lock. The lock lasts until this method returns and so covers all the runs recovered
  // below.
  auto lock = ProjectLock::try_lock(io);
  if (!lock) {
    support::log::warn(apply_journal_target, keys, "cannot undo interrupted package changes: {}", lock.error());
    return;
  }
  if (!*lock) {
    support::log::info(apply_journal_target, keys, "package changes are being applied to this project; leaving {} alone",
                       kStagingRoot);
    return;
  }
  // Listed again under the lock: a run that was in progress a moment ago
  // may have finished since.
  for (const auto& staging : journaled_runs(io)) recover_run(io, staging, keys);
}

}  // namespace velmoth_vpm::unity_project
