#pragma once
// Unpacking a ZIP archive the user chose (a backup, a downloaded build, an
// add-on) into a folder, entry by entry, without ever writing outside it.
//
// Every entry name is checked before anything is written: a name that is not
// text ("non-utf8 path in zip"), that holds a NUL character ("NUL character
// in a name in the zip: {name}", the NUL shown as "\0"), or that has a
// drive, share or device prefix, a root or a ".." component, by the Windows
// rules as well as the POSIX ones ("directory traversal detected in zip:
// {name}"), fails the whole archive with nothing written. Each entry lands at its own path below the folder
// (a name ending in "/" is a folder; "." components are dropped, "\" splits
// like "/"), parents are created as needed, an existing file is replaced and
// existing folders are reused. Nothing but names and data is applied: no
// times, no permission bits (unless the options ask for the owner's), and an
// entry stored as a link becomes a regular file, so no link is made; a link
// already in the folder that leads outside it is refused instead of followed. Each entry's data is checked against its
// CRC-32 and size as it is read, so a damaged archive fails rather than
// leaving damaged files.
//
// Before the first write the stated sizes of the files are held against the
// budget package extraction uses (`velmoth_vpm::utils::check_extract_size`):
// a multiple of the archive's size, and the free space at the folder; as
// each entry is read its data stops at its stated size, so an entry whose
// header understates it fails there.
//
// Nothing is rolled back: what was written before a failure stays. An archive
// without entries makes nothing, not even the folder.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/records/command_error.hpp>

namespace orvandel::utils {

/// Caps of an archive the user chose to install, held against its central
/// directory before anything is unpacked.
struct ArchiveCaps {
  std::uint64_t unpacked_bytes = 0;
  std::size_t entries = 0;
  /// The refusal's text.
  std::string_view message;
};

/// Refuses (an `Unrecoverable` error with `caps.message`) an archive of
/// more entries, or more stated unpacked bytes in all, than `caps` allows.
/// An archive that cannot be opened or read passes: unpacking it reports
/// why.
[[nodiscard]] std::expected<void, records::CommandError> check_archive_caps(const std::filesystem::path& archive,
                                                                            const ArchiveCaps& caps);

struct ZipExtractOptions {
  /// Gives each file the owner's permission bits its entry stores (a Unix
  /// mode in the external attributes, as a build's backup keeps them), so
  /// that programs can run again; the group's and others' bits stay as the
  /// file was made, and set-id and sticky bits are never applied. Entries
  /// without a stored mode are left as made.
  bool apply_owner_modes = false;
};

/// Unpacks `archive` into `destination`. Failures, each an `Unrecoverable`
/// error (logged on making):
///   - the archive cannot be opened: the I/O error's text;
///   - its end record or central directory cannot be read (not a ZIP, split,
///     an unsupported method): "bad zip: " and the reader's text;
///   - a name as above;
///   - the files' stated sizes over `limits`: the check's text ("refusing to
///     extract the archive: ...");
///   - an entry's local header or decompressor: "bad zip entry: " and the
///     reader's text;
///   - a folder, a file or the data cannot be made, read or written:
///     "couldn't unpack \"{entry}\" to {target}: {reason}", the reason
///     naming a file in the way of a folder ("{path} is there and is not a
///     folder (File exists)") or a folder in the way of a file ("a folder is
///     there (Is a directory)"), else the I/O error's text.
/// The calling thread checks the names and sizes, makes the folders and
/// opens each file in the archive's order; up to four worker threads, with
/// one copy buffer each and a few opened files waiting for them, decode and
/// write the data. The first failure in the archive's order is reported: the
/// entries before it are unpacked, and none after it is started once it is
/// known (a file opened for one may stay empty).
[[nodiscard]] std::expected<void, records::CommandError> extract_zip_to_folder(
    const std::filesystem::path& archive, const std::filesystem::path& destination,
    const velmoth_vpm::utils::ExtractLimits& limits = {}, const ZipExtractOptions& options = {});

}  // namespace orvandel::utils
