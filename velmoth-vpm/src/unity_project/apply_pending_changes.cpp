/*
 * Carries out a change plan on disk so that it either takes effect or is undone. New packages are
 * first installed into a staging folder; then the folders they replace are moved aside, the new
 * ones moved in, and the manifests saved last. Each rename is entered in the journal beforehand,
 * and the name lists in ChangeStaging record which renames succeeded, so a failure can be rolled
 * back here and a dead process by the next load. Once the journal is committed nothing is undone:
 * the staging folder is deleted, and then the legacy assets, whose failures are logged and not
 * returned.
 */
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/unity_project/find_legacy_assets.hpp>
#include <velmoth_vpm/unity_project/project_lock.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

namespace velmoth_vpm::unity_project {

namespace {

using support::error::ErrorKind;
using support::error::IoError;

constexpr std::string_view apply_pending_changes_target = "velmoth_vpm::unity_project::pending_project_changes";
const std::filesystem::path kPackages = "Packages";

// An unset hook lets the step go ahead; an error from a set one is handled by the caller as if the
// step itself had failed.
io::IoResult<void> check(const FaultHook& fault, ApplyStep step, std::string_view name) {
  if (!fault) return {};
  return fault(step, name);
}

/// A folder name under Packages: one plain component.
io::IoResult<std::filesystem::path> packages_entry(std::string_view name) {
  // The names come from the plan and become paths that are renamed, so one that could lead out of
  // Packages is turned down first: "com.a" gives Packages/com.a, "../x" gives InvalidInput. The
  // journal reader applies the same rule, so the two have to stay alike.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, fmt::format("invalid package folder name: {}", name)));
  }
  return kPackages / std::string(name);
}

/// A failed file operation of the apply, saying which step and which path it was.
IoError in_step(const IoError& error, std::string_view doing, const std::filesystem::path& path) {
  return error.context(fmt::format("{} {}", doing, path.generic_string()));
}

// Lets a call be wrapped where it is made: a success passes through unchanged, and a failure gains
// the step and the path.
template <class T>
io::IoResult<T> in_step(io::IoResult<T> result, std::string_view doing, const std::filesystem::path& path) {
  if (!result) return std::unexpected(in_step(result.error(), doing, path));
  return result;
}

/// Renames `from` to `to`; a failure names the package folder under
/// Packages (`folder`) and what was being done with it (`how`).
io::IoResult<void> move(const io::ProjectRootIo& io, const std::filesystem::path& from, const std::filesystem::path& to,
                        const std::filesystem::path& folder, std::string_view how) {
  // The error names the folder under Packages and not the staging path, which would mean little to
  // a user. move_out_packages reads the error's kind after the context is added, so the kind has
  // to survive it.
  auto moved = io.rename(from, to);
  if (!moved) {
    return std::unexpected(moved.error().context(fmt::format("moving {} {}", folder.generic_string(), how)));
  }
  return {};
}

const std::filesystem::path kVpmManifest = "Packages/vpm-manifest.json";
const std::filesystem::path kUpmManifest = "Packages/manifest.json";

/// A manifest file's bytes before the save, to put back on failure.
struct ManifestSnapshot {
  std::filesystem::path path;
  std::optional<std::string> previous;  // none: the file did not exist
  // Set by save_manifests after a successful write; put_back_manifests leaves files without it
  // alone unless it is given a replacement text.
  bool written = false;
};

io::IoResult<ManifestSnapshot> snapshot(const io::ProjectRootIo& io, std::filesystem::path path) {
  ManifestSnapshot s{std::move(path), std::nullopt, false};
  auto file = io.open(s.path);
  if (!file) {
    // A missing file is a valid earlier state, to be restored by deletion. Another failure to open
    // stops the run, since without the earlier bytes there would be nothing to put back.
    if (file.error().kind == ErrorKind::NotFound) return s;
    return std::unexpected(in_step(file.error(), "reading", s.path));
  }
  auto bytes = utils::read_to_end(std::move(*file));
  if (!bytes) return std::unexpected(in_step(bytes.error(), "reading", s.path));
  s.previous = std::move(*bytes);
  return s;
}

/// Both manifests as they are before anything moves, each also copied into
/// the staging folder for the journal.
io::IoResult<std::vector<ManifestSnapshot>> take_snapshots(const io::ProjectRootIo& io,
                                                           const std::filesystem::path& staging_folder,
                                                           std::vector<ManifestCopy>& copies) {
  // Each manifest is kept twice: in memory for an undo by this process, and as a file for an undo
  // by the next load.
  std::vector<ManifestSnapshot> snapshots;
  const std::filesystem::path copy_folder = "manifests";
  if (auto made = io.create_dir_all(staging_folder / copy_folder); !made) {
    return std::unexpected(in_step(made.error(), "creating", staging_folder / copy_folder));
  }
  for (const auto& path : {kVpmManifest, kUpmManifest}) {
    auto s = snapshot(io, path);
    if (!s) return std::unexpected(s.error());
    ManifestCopy copy{path, std::nullopt};
    if (s->previous) {
      copy.copy = copy_folder / path.filename();
      // A plain write is enough here. The journal names these copies only after this method has
      // returned, so one cut short by a dying process is never restored from.
      if (auto written = io.write(staging_folder / *copy.copy, *s->previous); !written) {
        return std::unexpected(
            in_step(written.error(), "keeping a copy of the manifest in", staging_folder / *copy.copy));
      }
    }
    copies.push_back(std::move(copy));
    snapshots.push_back(std::move(*s));
  }
  return snapshots;
}

/// Writes each changed manifest, VPM first, recording which were written.
io::IoResult<void> save_manifests(UnityProject& project, std::vector<ManifestSnapshot>& snapshots,
                                  const FaultHook& fault, const FaultHook& halt) {
  struct Write {
    bool* changed;
    std::filesystem::path path;
    std::string text;
  };
  // Both texts are built before the first write, so nothing is left to compute once the disk
  // starts to change. An unchanged manifest gets no entry and its file is not touched.
  std::vector<Write> writes;
  if (project.vpm_manifest.changed) {
    writes.push_back({&project.vpm_manifest.changed, kVpmManifest, vpm_manifest_text(project.vpm_manifest)});
  }
  if (project.upm_manifest.changed) {
    writes.push_back({&project.upm_manifest.changed, kUpmManifest,
                      support::json::to_pretty(support::json::Value(project.upm_manifest.json))});
  }
  // If the second write fails, the first manifest is already marked as written and the caller's
  // undo puts it back.
  for (const auto& w : writes) {
    // Packages may not exist yet, for example when its last folder was moved aside and the project
    // had no manifest.
    if (auto made = project.io.create_dir_all(kPackages); !made) return in_step(made, "creating", kPackages);
    if (auto f = check(fault, ApplyStep::SaveManifest, w.path.string()); !f) return f;
    if (auto h = check(halt, ApplyStep::SaveManifest, w.path.string()); !h) return h;
    if (auto written = project.io.write_atomically(w.path, w.text); !written) return in_step(written, "saving", w.path);
    // Marked after the write has succeeded, so a manifest whose save failed is not restored on
    // account of this run.
    for (auto& s : snapshots) {
      if (s.path == w.path) s.written = true;
    }
    *w.changed = false;
  }
  return {};
}

/// Puts back each manifest the run wrote, or, with `vpm_text`, writes that
/// as the VPM manifest whether the run wrote it or not.
io::IoResult<void> put_back_manifests(const io::ProjectRootIo& io, std::vector<ManifestSnapshot>& snapshots,
                                      const std::optional<std::string>& vpm_text, const FaultHook& fault) {
  for (auto& s : snapshots) {
    // The replacement text describes an unfinished undo, so the VPM manifest takes it even when
    // the run failed before saving any manifest.
    const bool replace = vpm_text && s.path == kVpmManifest;
    if (!s.written && !replace) continue;
    if (auto f = check(fault, ApplyStep::RestoreManifest, s.path.string()); !f) return f;
    io::IoResult<void> restored;
    if (replace) {
      restored = io.create_dir_all(kPackages);
      if (restored) restored = io.write_atomically(s.path, *vpm_text);
    } else if (s.previous) {
      // A file that existed gets its earlier bytes back. One that the run created is deleted, and
      // finding it already gone counts as done.
      restored = io.write_atomically(s.path, *s.previous);
    } else if (restored = io.remove_file(s.path); !restored && restored.error().kind == ErrorKind::NotFound) {
      restored = {};
    }
    if (!restored) return in_step(restored, "restoring", s.path);
    // After a replacement the file still differs from the snapshot, so the mark stays set; after a
    // true restore it is cleared.
    s.written = replace;
  }
  return {};
}

// Drops the lock and keeps a direct dependency of the same name, unlike remove_packages, which
// drops both.
void drop_locked(VpmManifest& manifest, const std::string& name) {
  version::VpmLockedMap locked;
  for (const auto& [n, entry] : manifest.locked) {
    if (n != name) locked.insert(n, entry);
  }
  manifest.locked = std::move(locked);
  manifest.changed = true;
}

void add_to_manifest(VpmManifest& manifest, const std::string& name, const PackageChange::InstallNew& install) {
  // A change can lack a package or the wish to lock it; then only the direct dependency is
  // written. Both the normal save and the manifest for an unfinished undo go through here, so they
  // record an install alike.
  if (install.package && install.to_locked) {
    const auto& m = install.package->manifest();
    manifest.add_locked(name, m.version, m.vpm_dependencies);
  }
  if (install.to_dependencies) manifest.add_dependency(name, *install.to_dependencies);
}

/// The VPM manifest that describes Packages after an undo that stopped part
/// way: a new version still moved in is locked as the plan says; a package
/// whose folder is still staged is locked no more (and a removal takes its
/// direct dependency with it); everything else as before the run.
VpmManifest manifest_for_folders(const VpmManifest& before, const PendingProjectChanges& plan,
                                 const ChangeStaging& staging) {
  // Say com.a is upgraded and com.b removed, and moving the new com.a back out fails.
  // installed_names still holds com.a, which is locked at its new version; removed_names holds
  // both, com.a is skipped because it was moved in, and com.b loses its lock and its direct
  // dependency, since its folder is still in staging.
  VpmManifest manifest = before;
  const std::unordered_set<std::string> moved_in(staging.installed_names.begin(), staging.installed_names.end());
  for (const auto& name : staging.installed_names) {
    auto it = plan.package_changes.find(name);
    if (it == plan.package_changes.end()) continue;
    if (const auto* install = it->second.if_install()) add_to_manifest(manifest, name, *install);
  }
  for (const auto& name : staging.removed_names) {
    // An upgraded package is in both lists while its new folder is in place; without this test the
    // lock just added would be dropped again.
    if (moved_in.contains(name)) continue;
    auto it = plan.package_changes.find(name);
    if (it != plan.package_changes.end() && it->second.if_remove() != nullptr) {
      remove_packages(manifest, {name});
    } else if (manifest.locked.contains(name)) {
      drop_locked(manifest, name);
    }
  }
  return manifest;
}

io::IoResult<void> save_journal_in_step(const io::ProjectRootIo& io, const std::filesystem::path& staging_folder,
                                        const ApplyJournal& journal) {
  return in_step(save_journal(io, staging_folder, journal), "saving the apply journal",
                 staging_folder / std::string(kJournalName));
}

std::string label(const version::PackageInfo& package) {
  return package.manifest().name + "@" + package.manifest().version.to_string();
}

}  // namespace

// The callback may run on several pool threads at once. Here total is only passed on to the
// listener, not compared with the count.
PackageInstaller progress_package_installer(environment::InstallerContext context, std::size_t batch_size,
                                            std::uint32_t total, std::function<void(const InstallProgress&)> emit) {
  // Counting and telling happen under one lock, so that the counts reach
  // the listener in increasing order even when two installs finish at once.
  struct Counter {
    std::mutex mutex;
    std::uint32_t done = 0;
  };
  // Shared ownership, because the callback outlives this method and may be copied; the copies then
  // still count together.
  auto counter = std::make_shared<Counter>();
  PackageInstaller installer{context, batch_size, {}};
  installer.on_installed = [counter, total, emit = std::move(emit)](const version::PackageInfo& package) {
    // The lock is held while emit runs, so a slow listener holds up other finishing installs, and
    // one that calls on_installed again from the same thread would deadlock.
    std::lock_guard lock(counter->mutex);
    // Incremented before use, so the first finished package is reported as 1.
    const std::uint32_t proceed = ++counter->done;
    if (emit) emit(InstallProgress{total, proceed, label(package)});
  };
  return installer;
}

// Only works out the two paths; apply_pending_changes creates the folders. The values are given by
// position and must follow the order of the struct's fields.
ChangeStaging ChangeStaging::make(const std::filesystem::path& staging_folder) {
  return ChangeStaging{staging_folder / "remove", staging_folder / "install", {}, {}, {}};
}

// Must run before move_in_packages, which needs the places free. A failure returns at once and
// leaves removed_names holding what was really moved, ready for roll_back.
io::IoResult<void> ChangeStaging::move_out_packages(const io::ProjectRootIo& io, const std::vector<std::string>& names,
                                                    const FaultHook& fault) {
  for (const auto& name : names) {
    // A name can come up twice, say as an unlocked folder in two conflicts. Its folder is already
    // in staging by then, so the second turn has nothing to move.
    if (std::find(removed_names.begin(), removed_names.end(), name) != removed_names.end()) continue;
    auto from = packages_entry(name);
    if (!from) return std::unexpected(from.error());
    if (auto f = check(fault, ApplyStep::MoveOut, name); !f) return f;
    // Called right before the rename, so the move is on record before it happens; an error from it
    // prevents the rename.
    if (before_move) {
      if (auto b = before_move(ApplyStep::MoveOut, name, *from, remove_folder / name); !b) return b;
    }
    if (auto moved = move(io, *from, remove_folder / name, *from, "aside"); !moved) {
      // A new package has no earlier folder, and a locked one may have lost its own. Such a name
      // is not recorded, so roll_back does not look for it, and recovery passes over its journal
      // entry because the target is missing.
      if (moved.error().kind == ErrorKind::NotFound) continue;
      return moved;
    }
    removed_names.push_back(name);
  }
  return {};
}

// Here a missing source is a failure, since the install step has just put the folder there. Names
// are added after their rename, so the list matches the disk when a later one fails.
io::IoResult<void> ChangeStaging::move_in_packages(const io::ProjectRootIo& io, const std::vector<std::string>& names,
                                                   const FaultHook& fault) {
  for (const auto& name : names) {
    auto to = packages_entry(name);
    if (!to) return std::unexpected(to.error());
    if (auto f = check(fault, ApplyStep::MoveIn, name); !f) return f;
    if (before_move) {
      if (auto b = before_move(ApplyStep::MoveIn, name, install_folder / name, *to); !b) return b;
    }
    if (auto moved = move(io, install_folder / name, *to, *to, "into place"); !moved) return moved;
    installed_names.push_back(name);
  }
  return {};
}

// New folders leave before earlier ones return, because an upgrade uses the same place for both.
// After a failure the names still listed are exactly the moves not taken back, from which the
// caller builds the manifest and the error. The journal is not updated, as recovery detects for
// itself which moves were taken back.
io::IoResult<void> ChangeStaging::roll_back(const io::ProjectRootIo& io, const FaultHook& fault) {
  // Last moved first; a name leaves its set only once its folder is back.
  while (!installed_names.empty()) {
    const auto& name = installed_names.back();
    if (auto f = check(fault, ApplyStep::RollBackIn, name); !f) return f;
    if (auto moved = move(io, kPackages / name, install_folder / name, kPackages / name, "back out"); !moved) {
      return moved;
    }
    // The name is a reference into this list, so the entry is dropped only after its last use.
    installed_names.pop_back();
  }
  while (!removed_names.empty()) {
    const auto& name = removed_names.back();
    if (auto f = check(fault, ApplyStep::RollBackOut, name); !f) return f;
    if (auto moved = move(io, remove_folder / name, kPackages / name, kPackages / name, "back into place"); !moved) {
      return moved;
    }
    removed_names.pop_back();
  }
  return {};
}

// Goes from the inside out, so that each parent can be empty when its turn comes. The results are
// ignored, since a leftover folder does not change the outcome of the run.
void clean_staging_folder(const io::ProjectRootIo& io, const std::filesystem::path& staging_folder) {
  (void)io.remove_dir_all(staging_folder);
  (void)io.remove_dir(std::filesystem::path(kStagingRoot));
  (void)io.remove_dir("Temp");
}

void remove_with_meta(const io::ProjectRootIo& io, std::string_view path, bool is_folder) {
  const std::filesystem::path asset{std::string(path)};
  // A failure is logged and not returned: the package changes are already committed and cannot be
  // undone for a stale asset.
  auto removed = is_folder ? io.remove_dir_all(asset) : io.remove_file(asset);
  if (!removed) support::log::error(apply_pending_changes_target, "error removing legacy asset at {}: {}", path, removed.error());
  // Unity keeps a .meta file beside each asset, so Assets/Old goes together with Assets/Old.meta.
  // It is tried even when the asset itself could not be removed, and its absence is not an error.
  const std::string meta = std::string(path) + ".meta";
  auto meta_removed = io.remove_file(meta);
  if (!meta_removed && meta_removed.error().kind != ErrorKind::NotFound) {
    support::log::error(apply_pending_changes_target, "error removing legacy asset at {}: {}", meta, meta_removed.error());
  }
}

void remove_packages(VpmManifest& manifest, const std::vector<std::string>& names) {
  // Returning before the changed flag is set keeps a plan without removals from causing a save of
  // the manifest.
  if (names.empty()) return;
  manifest.changed = true;
  const std::unordered_set<std::string> gone(names.begin(), names.end());
  version::VpmLockedMap locked;
  for (const auto& [name, entry] : manifest.locked) {
    if (!gone.contains(name)) locked.insert(name, entry);
  }
  version::VpmDependencyMap dependencies;
  for (const auto& [name, dep] : manifest.dependencies) {
    if (!gone.contains(name)) dependencies.insert(name, dep);
  }
  manifest.locked = std::move(locked);
  manifest.dependencies = std::move(dependencies);
}

// Takes the plan by value and keeps it to the end, as both the undo and the legacy removals look
// things up in it. Failures before the commit return an error after an undo; later ones are logged
// or ignored.
io::IoResult<void> apply_pending_changes(UnityProject& project, const PackageInstaller& installer,
                                         PendingProjectChanges plan, const ApplyOptions& options) {
  const auto& io = project.io;

  // The plan's maps have no order; names give every run the same one.
  std::vector<std::string> change_names;
  change_names.reserve(plan.package_changes.size());
  for (const auto& [name, change] : plan.package_changes) change_names.push_back(name);
  std::sort(change_names.begin(), change_names.end());
  std::vector<std::string> conflict_names;
  for (const auto& [name, info] : plan.conflicts) conflict_names.push_back(name);
  std::sort(conflict_names.begin(), conflict_names.end());

  // installs and install_names are parallel: index i is one package and the name of its folder,
  // both in staging and under Packages.
  std::vector<version::PackageInfo> installs;
  std::vector<std::string> install_names;
  std::vector<std::string> removes;
  std::vector<std::string> move_out;
  for (const auto& name : change_names) {
    const auto& change = plan.package_changes.at(name);
    // An install without a package only changes the direct dependency in the manifest, so no
    // folder is installed or moved for it.
    if (const auto* install = change.if_install(); install != nullptr && install->package) {
      installs.push_back(*install->package);
      install_names.push_back(install->package->manifest().name);
      // Listed for a brand-new package too; move_out_packages passes over a folder that does not
      // exist.
      move_out.push_back(name);
    } else if (change.if_remove() != nullptr) {
      removes.push_back(name);
      move_out.push_back(name);
    }
  }
  for (const auto& name : conflict_names) {
    // Unlocked folders in conflict are moved aside as well and vanish with the staging folder
    // after the commit. They are not added to removes, so no manifest entry is dropped on their
    // account.
    for (const auto& unlocked : plan.conflicts.at(name).unlocked_names) move_out.push_back(unlocked);
  }

  // Decided before anything changes: which package folders legacy removals
  // must leave alone, and the VPM manifest an unfinished undo starts from.
  const PackageFolderGuard guard(project, plan.package_changes);
  // A copy is needed because project.vpm_manifest is edited in memory before it is saved, and a
  // failed save still has to start from the earlier state.
  const VpmManifest manifest_before = project.vpm_manifest;

  // Held until this method returns, so recovery on another load cannot take this run's journal for
  // an interrupted one.
  auto lock = ProjectLock::try_lock(io);
  if (!lock) return std::unexpected(lock.error().context("taking the project's apply lock"));
  if (!*lock) return std::unexpected(IoError(ErrorKind::Other, std::string(kApplyInProgressMessage)));

  // A fresh name per run keeps this one apart from a staging folder that an earlier unfinished run
  // left behind.
  const std::filesystem::path staging_folder =
      std::filesystem::path(kStagingRoot) / environment::new_uuid_v4();
  ChangeStaging staging = ChangeStaging::make(staging_folder);
  ApplyJournal journal;
  {
    auto made = in_step(io.create_dir_all(staging.remove_folder), "creating", staging.remove_folder);
    if (made) made = in_step(io.create_dir_all(staging.install_folder), "creating", staging.install_folder);
    // This first journal says installing and lists no moves, so if the process dies during the
    // installs the next load just deletes the folder.
    if (made) made = save_journal_in_step(io, staging_folder, journal);
    if (!made) {
      // Nothing of the project has moved yet, so deleting the staging folder is the whole undo.
      clean_staging_folder(io, staging_folder);
      return made;
    }
  }

  // A halt is the test's stand-in for the process dying: from then on
  // nothing is undone or cleaned.
  bool halted = false;
  // Wraps the caller's hook to remember that it fired, because fail must then leave the disk
  // exactly as it is.
  const FaultHook halt = [&](ApplyStep step, std::string_view name) -> io::IoResult<void> {
    if (!options.halt || !options.halt(step, name)) return {};
    halted = true;
    return std::unexpected(IoError(ErrorKind::Interrupted, fmt::format("halted before {}", name)));
  };

  std::vector<ManifestSnapshot> snapshots;
  // Also serves failures before the first move: both name lists and the snapshots are then empty,
  // so nothing is put back, the staging folder is cleaned and the given error returned.
  auto fail = [&](IoError error) -> io::IoResult<void> {
    if (halted) return std::unexpected(std::move(error));
    // Folders first: the manifests are put back last, to match what the
    // undo achieved.
    auto folders = staging.roll_back(io, options.fault);
    std::optional<std::string> vpm_text;
    if (!folders) {
      const VpmManifest present = manifest_for_folders(manifest_before, plan, staging);
      vpm_text = vpm_manifest_text(present);
      // When the folders call for the same text as before the run, the replacement is dropped and
      // the manifest goes back to its exact earlier bytes, or is not touched if it was never
      // saved.
      if (*vpm_text == vpm_manifest_text(manifest_before)) vpm_text.reset();
    }
    auto manifests = put_back_manifests(io, snapshots, vpm_text, options.fault);
    // Cleaning needs both halves of the undo to succeed.
    if (folders && manifests) {
      clean_staging_folder(io, staging_folder);
      return std::unexpected(std::move(error));
    }
    if (!folders && !manifests) {
      support::log::error(apply_pending_changes_target, "error writing the manifests after a failed roll-back: {}", manifests.error());
    }
    // The staging folder may hold the only copies of package folders; its
    // journal lets the next load finish the undo.
    return std::unexpected(RollingBackError{std::move(error), folders ? manifests.error() : folders.error(),
                                            staging.installed_names, staging.removed_names,
                                            staging_folder.generic_string()}
                               .to_io_error());
  };

  // Installs, in batches; cancelling stops the batches and any download.
  std::atomic<bool> abort{false};
  // If a stop was requested before this line, the callback runs at once, so the flag is set before
  // the first install.
  std::stop_callback on_stop(options.stop, [&abort] { abort = true; });
  // A batch size of 0 would leave start where it is and the loop would not end, so at least 1 is
  // used. Five installs with a size of 2 run as 0 and 1, 2 and 3, then 4.
  const std::size_t batch = std::max<std::size_t>(installer.batch_size, 1);
  for (std::size_t start = 0; start < installs.size(); start += batch) {
    if (options.stop.stop_requested()) return fail(IoError(ErrorKind::Interrupted, "Aborted"));
    const std::size_t end = std::min(installs.size(), start + batch);
    auto install_one = [&](std::size_t i) -> io::IoResult<void> {
      const auto& package = installs[i];
      auto done = environment::install_package(installer.context, io, staging.install_folder / install_names[i],
                                               package, abort);
      // With a pool this runs on the worker thread that finished the install, so the listener must
      // cope with calls from several threads.
      if (done && installer.on_installed) installer.on_installed(package);
      return done;
    };
    std::vector<io::IoResult<void>> results;
    // A batch of one gains nothing from the pool and runs on this thread.
    if (options.pool == nullptr || end - start == 1) {
      for (std::size_t i = start; i < end; ++i) results.push_back(install_one(i));
    } else {
      std::vector<support::tasks::JoinHandle<io::IoResult<void>>> handles;
      // The index is captured by value because the loop changes it; the other captures are
      // references to locals, which stay valid because the tasks are joined before this block
      // ends.
      for (std::size_t i = start; i < end; ++i) handles.push_back(options.pool->spawn([&, i] { return install_one(i); }));
      for (auto& joined : support::tasks::join_all(std::move(handles))) {
        results.push_back(joined ? std::move(*joined) : std::unexpected(joined.error().to_io_error()));
      }
    }
    // The results are looked at after the whole batch has ended, so fail does not delete the
    // staging folder while another install still writes to it.
    for (auto& r : results) {
      if (!r) {
        abort = true;
        return fail(std::move(r.error()));
      }
    }
  }

  // From here on the run completes or undoes itself, cancelled or not.
  {
    std::vector<ManifestCopy> copies;
    // Taken before the first move and written before the journal mentions them, so a journal in
    // the moving state has its copies on disk.
    auto taken = take_snapshots(io, staging_folder, copies);
    if (!taken) return fail(taken.error());
    snapshots = std::move(*taken);
    journal.state = JournalState::Moving;
    journal.manifests = std::move(copies);
    if (auto saved = save_journal_in_step(io, staging_folder, journal); !saved) return fail(saved.error());
  }
  staging.before_move = [&](ApplyStep step, std::string_view name, const std::filesystem::path& from,
                            const std::filesystem::path& to) -> io::IoResult<void> {
    // Order matters: the entry is added and saved, and only then may the rename follow. If the
    // process dies in between, recovery finds the target missing and skips the entry; a rename
    // missing from the journal would not be taken back.
    journal.moves.push_back(FolderMove{from, to});
    if (auto saved = save_journal_in_step(io, staging_folder, journal); !saved) return saved;
    return check(halt, step, name);
  };
  if (auto moved = staging.move_out_packages(io, move_out, options.fault); !moved) return fail(moved.error());
  if (auto moved = staging.move_in_packages(io, install_names, options.fault); !moved) return fail(moved.error());

  // The manifest is edited after the folders are in place and still only in memory. Changes
  // without a package count here too, since they can carry a new direct dependency.
  for (const auto& name : change_names) {
    if (const auto* install = plan.package_changes.at(name).if_install()) {
      add_to_manifest(project.vpm_manifest, name, *install);
    }
  }
  remove_packages(project.vpm_manifest, removes);
  // Until the commit below is saved, a dying process means an undo on the next load, even if both
  // manifests were already written.
  if (auto saved = save_manifests(project, snapshots, options.fault, halt); !saved) return fail(saved.error());

  if (auto h = check(halt, ApplyStep::Commit, ""); !h) return h;
  journal.state = JournalState::Committed;
  // Unlike the earlier saves, a failure here does not go to fail: folders and manifests are
  // already as planned.
  if (auto saved = save_journal(io, staging_folder, journal); !saved) {
    // A journal left saying "moving" would have the next load undo a run
    // that succeeded.
    (void)io.remove_file(staging_folder / std::string(kJournalName));
  }
  if (auto h = check(halt, ApplyStep::Clean, ""); !h) return h;
  // Deletes the folders that were moved aside, which is the moment when replaced and removed
  // packages are really gone.
  clean_staging_folder(io, staging_folder);

  // The plan was made earlier, from a project loaded then: a legacy path that
  // reaches into a package folder that stays is passed over.
  auto declared_legacy = [&](const std::string& package_name) -> std::span<const std::string> {
    auto it = plan.package_changes.find(package_name);
    if (it == plan.package_changes.end()) return {};
    const auto* install = it->second.if_install();
    // A package that the plan does not install declares nothing here, so the guard gets an empty
    // list for it.
    if (install == nullptr || !install->package) return {};
    return install->package->manifest().legacy_packages;
  };
  // Filled completely before tasks start, since each task holds a reference to a path in this
  // vector and growth would move the elements.
  std::vector<std::pair<std::string, bool>> legacy;
  auto add_legacy = [&](const LegacyAssetRemoval& asset, bool is_folder) {
    // The guard was built before the run from the project as it then was, so the folders just
    // moved in do not affect its answer.
    if (!guard.allows(asset.path, declared_legacy(asset.package_name))) {
      support::log::warn(apply_pending_changes_target, "not removing legacy asset {} of {}: it is in a package folder that stays",
                         asset.path, asset.package_name);
      return;
    }
    legacy.emplace_back(asset.path, is_folder);
  };
  for (const auto& f : plan.remove_legacy_files) add_legacy(f, false);
  for (const auto& f : plan.remove_legacy_folders) add_legacy(f, true);
  if (options.pool == nullptr) {
    for (const auto& [path, is_folder] : legacy) remove_with_meta(io, path, is_folder);
  } else {
    std::vector<support::tasks::JoinHandle<void>> handles;
    for (const auto& [path, is_folder] : legacy) {
      // The task refers to io and to the path in legacy, so the join below has to happen before
      // this method returns.
      handles.push_back(options.pool->spawn([&io, &path, is_folder] { remove_with_meta(io, path, is_folder); }));
    }
    (void)support::tasks::join_all(std::move(handles));
  }
  return {};
}

}  // namespace velmoth_vpm::unity_project
