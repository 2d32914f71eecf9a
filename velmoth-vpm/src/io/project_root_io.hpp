#pragma once
// The file access rooted at one Unity project folder.
//
// Paths handed to it come from project and repository files (legacy files to
// delete, package folder names), so it keeps every operation inside the
// project: before touching anything it refuses a path with a root or a drive,
// share or device prefix ("absolute path is not allowed") and a path with a ".."
// component, judging by both the Windows and the POSIX rules, and it refuses a
// path that reaches outside the project folder through a symbolic link. The
// operations that remove or rename an entry also refuse the project folder
// itself. Every refusal is an invalid-input error.

#include <filesystem>
#include <string_view>

#include <velmoth_vpm/io/environment_io.hpp>

namespace velmoth_vpm::io {

class ProjectRootIo {
 public:
  explicit ProjectRootIo(std::filesystem::path project) : root_(std::move(project)) {}

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  /// How an operation treats the entry that the path names.
  enum class Use {
    Follow,      // reads or writes through a link at the path (open, metadata, write)
    FollowMake,  // the same, where the project folder itself is no target (write, create)
    Entry,       // acts on the entry itself, never the project folder (remove, rename)
  };
  /// The path inside the project that `path` names, or the refusal.
  [[nodiscard]] IoResult<std::filesystem::path> resolve(const std::filesystem::path& path,
                                                        Use use) const;

  [[nodiscard]] IoResult<void> create_dir_all(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> write_unsynced(const std::filesystem::path& path, std::string_view bytes) const;
  [[nodiscard]] IoResult<void> write(const std::filesystem::path& path, std::string_view bytes) const;
  /// Follows a link at the path as `write` does, so the link must stay inside.
  [[nodiscard]] IoResult<void> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                SaveOptions options = {}) const;
  [[nodiscard]] IoResult<void> remove_file(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> remove_dir(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> remove_dir_all(const std::filesystem::path& path) const;
  /// Both paths are checked, the source first, before anything moves.
  [[nodiscard]] IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  [[nodiscard]] IoResult<IoFileType> metadata(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<IoReadDir> read_dir(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<File> create_new(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<File> create(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<File> open(const std::filesystem::path& path) const;
  /// False for a refused path as for any other error.
  bool is_file(const std::filesystem::path& path) const;
  bool is_dir(const std::filesystem::path& path) const;

 private:
  std::filesystem::path root_;
};

static_assert(EnvironmentIo<ProjectRootIo>);

}  // namespace velmoth_vpm::io
