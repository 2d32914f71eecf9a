#pragma once
// Saving a whole file so that readers see either the old content or all of the
// new one, and reading a file without ever blocking on what is not one.
//
// A save writes "<name>.temp.<n>" beside the file it replaces (the first free
// n from 0, created exclusively, so two savers never share one), forces it to
// disk, renames it over the file and forces the folder's entry to disk. A
// symbolic link at the path is followed: the file it leads to is replaced in
// its own folder, so the rename stays on one file system and the link stays a
// link. Only a regular file (or nothing) is replaced; anything else (a folder,
// a FIFO, a device, a socket) is refused before anything is created, unless
// the caller asks for the entry itself to be replaced. Whatever step fails,
// the temporary file is removed and the old file is left as it was (a folder
// in the way of `replace_entry` is removed only once the new file is written).
//
// Failures are the system's errors as `IoError` values with the system's kind
// and message and no context: callers add the context they know.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include <support/error/error.hpp>

namespace support::fs {

struct AtomicWriteOptions {
  /// Permission bits of a file that does not exist yet, less the umask. An
  /// existing file keeps its own.
  ::mode_t new_file_mode = 0644;
  /// The file may hold secrets (request headers, tokens): it is readable and
  /// writable by its owner only from the first byte on, whether it is new or
  /// not; an existing file keeps only its owner's bits.
  bool owner_only = false;
  /// Makes a missing parent folder of the file first; otherwise a missing one
  /// is a not-found error.
  bool create_parent = false;
  /// The entry at the path itself is replaced, whatever it is: a link is not
  /// followed but replaced, and a folder (with its content), a FIFO or any
  /// other kind of file makes way for the new file (for files the program
  /// alone keeps, such as caches, that mend themselves this way).
  bool replace_entry = false;
  /// Run once the new content is written and forced to disk, just before
  /// the rename (a writer's last look at the old file); its failure ends the
  /// save with the temporary file removed and the old file as it was.
  std::function<std::expected<void, error::IoError>()> before_rename;
};

/// Replaces the file at `path` (through any links) with `bytes`.
[[nodiscard]] std::expected<void, error::IoError> write_atomically(const std::filesystem::path& path,
                                                                  std::string_view bytes,
                                                                  const AtomicWriteOptions& options = {});

/// An open temporary file; the descriptor belongs to the caller.
struct TempFile {
  int fd = -1;
  std::filesystem::path path;
};

/// Creates "<name>.temp.<n>" in `folder` for reading and writing, with the
/// first n from 0 whose name is free and `mode` less the umask. The folder is
/// never made here: a missing one is a not-found error.
[[nodiscard]] std::expected<TempFile, error::IoError> create_temp_file(const std::filesystem::path& folder,
                                                                      std::string_view name, ::mode_t mode);

/// Opens `path` for reading without blocking on it, whatever it is, and refuses
/// (closing it again) anything but a regular file. The descriptor belongs to
/// the caller and reads block as usual.
[[nodiscard]] std::expected<int, error::IoError> open_regular_file(const std::filesystem::path& path);

}  // namespace support::fs
