#pragma once
// The record that lets an application of package changes that stopped half
// way (the program crashed or was killed) be undone on the next load of the
// project: journal.json in the run's staging folder Temp/velmoth/<uuid>,
// saved with the temporary-file save in that folder before every folder move.
//
//   {
//     "state": "moving",
//     "manifests": [
//       {"path": "Packages/vpm-manifest.json", "copy": "manifests/vpm-manifest.json"},
//       {"path": "Packages/manifest.json", "copy": null}
//     ],
//     "moves": [
//       {"from": "Packages/com.a", "to": "Temp/velmoth/<uuid>/remove/com.a"},
//       {"from": "Temp/velmoth/<uuid>/install/com.a", "to": "Packages/com.a"}
//     ]
//   }
//
// "state" is "installing" while packages are prepared (nothing of the
// project has moved), "moving" from the moment the manifests' copies are
// taken, and "committed" once the new manifests are saved. "manifests" holds,
// from "moving" on, the copy of each manifest file as it was before the run
// (a path inside the staging folder; null when the file did not exist).
// "moves" lists every folder move begun, in order, each entered before its
// rename.
//
// Recovery is an undo, which loses nothing the user had: the moves are taken
// back in reverse order, each only when its target exists and its source
// place is free (so a move that never happened, or one already taken back, is
// passed over); when every one is back, the manifests are put back from their
// copies and the staging folder is removed. A committed run only leaves its
// staging folder behind, which is removed. A run that cannot be undone in
// full keeps its staging folder and journal for the next load.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmoth_vpm/io/project_root_io.hpp>

namespace velmoth_vpm::unity_project {

/// The staging root of every run.
inline constexpr std::string_view kStagingRoot = "Temp/velmoth";
/// The journal's file name inside a run's staging folder.
inline constexpr std::string_view kJournalName = "journal.json";

/// One folder move, both paths relative to the project.
struct FolderMove {
  std::filesystem::path from;
  std::filesystem::path to;
};

/// A manifest file and where its earlier bytes are kept, relative to the
/// staging folder; none when the file did not exist.
struct ManifestCopy {
  std::filesystem::path path;
  std::optional<std::filesystem::path> copy;
};

enum class JournalState : std::uint8_t { Installing, Moving, Committed };

struct ApplyJournal {
  JournalState state = JournalState::Installing;
  /// None until the copies are taken.
  std::optional<std::vector<ManifestCopy>> manifests;
  std::vector<FolderMove> moves;
};

/// The journal's text (pretty layout).
[[nodiscard]] std::string journal_text(const ApplyJournal& journal);

/// Reads a journal of the run whose staging folder is `staging_folder`.
/// Invalid data unless every path is one the run itself could have written:
/// moves between Packages/<name> and the run's remove/<name> or
/// install/<name>, and copies of the two manifests inside the staging folder.
[[nodiscard]] io::IoResult<ApplyJournal> parse_journal(std::string_view bytes,
                                                      const std::filesystem::path& staging_folder);

/// Saves the journal into the staging folder with the temporary-file save.
[[nodiscard]] io::IoResult<void> save_journal(const io::ProjectRootIo& io, const std::filesystem::path& staging_folder,
                                              const ApplyJournal& journal);

/// Undoes or finishes every interrupted run whose journal lies in a folder of
/// Temp/velmoth, holding the project's lock; does nothing while another
/// holder has the lock (a run in progress), and nothing at all when there is
/// no journal. Logs what it recovered (info) and what it could not (warn);
/// never fails.
void recover_interrupted_changes(const io::ProjectRootIo& io);

}  // namespace velmoth_vpm::unity_project
