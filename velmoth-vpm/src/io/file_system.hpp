#pragma once
// File-system operations on resolved paths: the building blocks of the two
// rooted file accesses (environment_io.hpp, project_root_io.hpp).
//
// Every failure is the operating system's error as an `IoError` with the
// system's kind and message and no context: callers add the context they know.
// Nothing here retries.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <support/error/error.hpp>

namespace velmoth_vpm::io {

using support::error::IoError;

template <class T>
using IoResult = std::expected<T, IoError>;

/// The I/O error of an `errno` value: its kind and the system's message.
IoError os_error(int err);

/// The kind of a file-system entry. Never both flags: a folder gives `is_dir`,
/// anything else `is_file`, and a symbolic link that is not followed neither.
struct IoFileType {
  bool is_file = false;
  bool is_dir = false;

  friend bool operator==(const IoFileType&, const IoFileType&) = default;
};

enum class SeekFrom { Start, Current, End };

/// An open file; closed when dropped. Reads and writes go straight to the
/// system, so `flush` has nothing to do and `sync_all` forces data to disk.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] int native_handle() const { return fd_; }

  /// Reads up to `buffer.size()` bytes; 0 at the end of the file.
  [[nodiscard]] IoResult<std::size_t> read(std::span<char> buffer);
  /// Writes some of `bytes`; the count written.
  [[nodiscard]] IoResult<std::size_t> write(std::string_view bytes);
  /// Writes every byte; a write that accepts nothing is a write-zero error.
  [[nodiscard]] IoResult<void> write_all(std::string_view bytes);
  /// Moves the position; the new position from the start.
  [[nodiscard]] IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset);
  [[nodiscard]] IoResult<void> flush();
  [[nodiscard]] IoResult<void> sync_all();
  /// Closes now and reports a failure of the close itself.
  [[nodiscard]] IoResult<void> close();

 private:
  int fd_ = -1;
};

/// One entry of a folder listing.
class IoDirEntry {
 public:
  IoDirEntry(std::filesystem::path name, IoResult<IoFileType> type)
      : name_(std::move(name)), type_(std::move(type)) {}

  /// The entry's name (the last component of its path).
  [[nodiscard]] const std::filesystem::path& file_name() const { return name_; }
  /// The entry's kind as listed, links not followed.
  [[nodiscard]] IoResult<IoFileType> file_type() const { return type_; }

 private:
  std::filesystem::path name_;
  IoResult<IoFileType> type_;
};

/// The listing of one folder, read from the system as entries are asked for,
/// in the system's order; "." and ".." are never given.
class IoReadDir {
 public:
  IoReadDir() = default;
  explicit IoReadDir(void* dir) : dir_(dir) {}
  IoReadDir(IoReadDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  IoReadDir& operator=(IoReadDir&& other) noexcept;
  IoReadDir(const IoReadDir&) = delete;
  IoReadDir& operator=(const IoReadDir&) = delete;
  ~IoReadDir();

  /// The next entry, none at the end, or an error.
  [[nodiscard]] IoResult<std::optional<IoDirEntry>> next();

 private:
  void* dir_ = nullptr;  // DIR*
};

/// Creates the folder and every missing parent; an existing folder is success.
[[nodiscard]] IoResult<void> create_dir_all(const std::filesystem::path& path);
/// Creates or truncates the file and writes the bytes, without forcing them to disk.
[[nodiscard]] IoResult<void> write_unsynced(const std::filesystem::path& path, std::string_view bytes);
/// Creates or truncates the file, writes the bytes and forces them to disk. A
/// failure part-way leaves a partial file.
[[nodiscard]] IoResult<void> write(const std::filesystem::path& path, std::string_view bytes);
/// How `write_atomically` treats the file it saves.
struct SaveOptions {
  /// The file may hold credentials (request headers): it is readable and
  /// writable by its owner only, and an existing file loses every other bit.
  bool owner_only = false;
  /// A missing parent folder is made first; otherwise it is a not-found error.
  bool make_parent = true;
  /// `AtomicWriteOptions::before_rename`: run between the flush and the rename.
  std::function<IoResult<void>()> before_rename = {};
};

/// Writes through a temporary sibling "<name>.temp.<n>" renamed over the
/// target (`support::fs::write_atomically`): a link at the path is followed and
/// the file it leads to replaced, anything but a regular file is refused, an
/// existing file keeps its mode and a new one gets 0666 less the umask (0600
/// for `owner_only`). The temporary file is removed whenever the save does not
/// complete, so readers see the old content or the whole new one. A target
/// without parent (a root) is an is-a-directory error "RootDir".
[[nodiscard]] IoResult<void> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                              SaveOptions options = {});
[[nodiscard]] IoResult<void> remove_file(const std::filesystem::path& path);
/// Removes one empty folder.
[[nodiscard]] IoResult<void> remove_dir(const std::filesystem::path& path);
/// Removes a folder with everything in it; links are removed as links, their
/// targets are left alone. A link given as `path` is removed itself. A folder
/// inside that is another file system or mount is left whole, and the
/// removal fails naming it (`support::fs::remove_tree`).
[[nodiscard]] IoResult<void> remove_dir_all(const std::filesystem::path& path);
/// Renames or moves a file or folder; an existing target file is replaced.
[[nodiscard]] IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
/// Renames or moves a file or folder, never replacing: an existing target
/// (of any kind) is an already-exists error and both entries stay as they
/// were. On a file system that refuses the no-replace rename, a file is
/// linked under the new name and the old name then removed.
[[nodiscard]] IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
/// The kind of the entry, links followed (a dangling link is an error).
[[nodiscard]] IoResult<IoFileType> metadata(const std::filesystem::path& path);
[[nodiscard]] IoResult<IoReadDir> read_dir(const std::filesystem::path& path);
/// Opens for reading and writing, creating the file; fails when the path exists.
[[nodiscard]] IoResult<File> create_new(const std::filesystem::path& path);
/// Opens for reading and writing, creating or truncating the file.
[[nodiscard]] IoResult<File> create(const std::filesystem::path& path);
/// Opens for reading only.
[[nodiscard]] IoResult<File> open(const std::filesystem::path& path);
/// The whole regular file (never waiting on a FIFO or a device), read to its end
/// however its size changes meanwhile; once it holds more than `limit` bytes it
/// is refused with "{path} is larger than {limit} bytes" (invalid data).
[[nodiscard]] IoResult<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit);

/// An open temporary file and its path.
struct TempFile {
  File file;
  std::filesystem::path path;
};

/// Creates "<target>.temp.<n>" beside the target with the first n from 0 whose
/// name is free (created exclusively, so two savers never share one). A target
/// without parent (a root) is an is-a-directory error "RootDir"; the parent is
/// never created here, so a missing one is a not-found error.
[[nodiscard]] IoResult<TempFile> create_temp_file(const std::filesystem::path& target);

}  // namespace velmoth_vpm::io
