#pragma once
// The file access of the package-manager library: every file it reads or
// writes goes through a value that resolves paths against a fixed root.
//
// `EnvironmentIo` is what both rooted accesses offer: `DefaultEnvironmentIo`
// (the creator tool's data folder) and `ProjectRootIo` (one Unity project
// folder, project_root_io.hpp). Paths are relative to the root and may use "\"
// as well as "/" between their names.
//
// Every operation is synchronous: it blocks the calling thread until the file
// system has answered. Callers on a task run it on the task runtime's blocking
// pool (`support::tasks::run_blocking`), where a failed join is the I/O error
// "background task failed".

#include <concepts>
#include <filesystem>
#include <string_view>

#include <velmoth_vpm/io/file_system.hpp>

namespace velmoth_vpm::io {

template <class T>
concept EnvironmentIo = requires(const T& io, const std::filesystem::path& p, std::string_view bytes) {
  { io.create_dir_all(p) } -> std::same_as<IoResult<void>>;
  { io.write_unsynced(p, bytes) } -> std::same_as<IoResult<void>>;
  { io.write(p, bytes) } -> std::same_as<IoResult<void>>;
  { io.write_atomically(p, bytes) } -> std::same_as<IoResult<void>>;
  { io.remove_file(p) } -> std::same_as<IoResult<void>>;
  { io.remove_dir(p) } -> std::same_as<IoResult<void>>;
  { io.remove_dir_all(p) } -> std::same_as<IoResult<void>>;
  { io.rename(p, p) } -> std::same_as<IoResult<void>>;
  { io.metadata(p) } -> std::same_as<IoResult<IoFileType>>;
  { io.read_dir(p) } -> std::same_as<IoResult<IoReadDir>>;
  { io.create_new(p) } -> std::same_as<IoResult<File>>;
  { io.create(p) } -> std::same_as<IoResult<File>>;
  { io.open(p) } -> std::same_as<IoResult<File>>;
  { io.is_file(p) } -> std::same_as<bool>;
  { io.is_dir(p) } -> std::same_as<bool>;
};

/// The file access rooted at the environment root, the creator tool's data
/// folder. A relative path lands under the root; an absolute one is used as it
/// stands, which is how callers reach user package folders and projects.
/// Immutable; copies share nothing but the root's text.
class DefaultEnvironmentIo {
 public:
  explicit DefaultEnvironmentIo(std::filesystem::path root) : root_(std::move(root)) {}

  /// Rooted at "ZIZevoDudadirEzevavaru" in the user's LocalAppData; fails with
  /// "LocalAppData not found" when that folder cannot be found. The folder is
  /// not created here: the first save does it.
  [[nodiscard]] static IoResult<DefaultEnvironmentIo> for_local_app_data();

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  /// The path an operation on `path` reaches.
  [[nodiscard]] std::filesystem::path resolve(const std::filesystem::path& path) const;

  [[nodiscard]] IoResult<void> create_dir_all(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> write_unsynced(const std::filesystem::path& path, std::string_view bytes) const;
  [[nodiscard]] IoResult<void> write(const std::filesystem::path& path, std::string_view bytes) const;
  [[nodiscard]] IoResult<void> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                SaveOptions options = {}) const;
  [[nodiscard]] IoResult<void> remove_file(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> remove_dir(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> remove_dir_all(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  /// `rename_no_replace` of file_system.hpp; both paths taken as `resolve` says.
  [[nodiscard]] IoResult<void> rename_no_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) const;
  [[nodiscard]] IoResult<IoFileType> metadata(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<IoReadDir> read_dir(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<File> create_new(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<File> create(const std::filesystem::path& path) const;
  [[nodiscard]] IoResult<File> open(const std::filesystem::path& path) const;
  /// `read_bounded` of file_system.hpp on the resolved path.
  [[nodiscard]] IoResult<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) const;
  bool is_file(const std::filesystem::path& path) const;
  bool is_dir(const std::filesystem::path& path) const;

 private:
  std::filesystem::path root_;
};

static_assert(EnvironmentIo<DefaultEnvironmentIo>);

/// The name of the creator tool's data folder inside LocalAppData.
inline constexpr std::string_view environment_folder_name = "ZIZevoDudadirEzevavaru";

}  // namespace velmoth_vpm::io
