#pragma once
// The lock that keeps two applications of package changes to one project
// apart: an exclusive flock on Temp/velmoth/apply.lock inside the project,
// held for a whole application, and by loading while it undoes an
// interrupted one. Any process that opens the file takes part, and the kernel
// drops the lock of a process that dies, so a crashed holder never blocks the
// next run.

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <velmoth_vpm/io/project_root_io.hpp>

namespace velmoth_vpm::unity_project {

inline constexpr std::string_view kApplyLockPath = "Temp/velmoth/apply.lock";

/// A held project lock. Dropping it removes the lock file, releases the lock,
/// and then removes Temp/velmoth and Temp when they are empty.
class ProjectLock {
 public:
  /// Takes the lock without waiting, making Temp/velmoth when missing. None
  /// while another holder (in this process or any other) has it.
  [[nodiscard]] static io::IoResult<std::optional<ProjectLock>> try_lock(const io::ProjectRootIo& io);

  ProjectLock(ProjectLock&& other) noexcept
      : io_(std::exchange(other.io_, std::nullopt)), file_(std::move(other.file_)) {}
  ProjectLock& operator=(ProjectLock&& other) noexcept;
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;
  ~ProjectLock() { release(); }

  void release();

 private:
  ProjectLock(io::ProjectRootIo io, io::File file) : io_(std::move(io)), file_(std::move(file)) {}

  std::optional<io::ProjectRootIo> io_;
  io::File file_;
};

}  // namespace velmoth_vpm::unity_project
