#include <velmoth_vpm/io/quiet_remove.hpp>

#include <string>

#include <unistd.h>

namespace velmoth_vpm::io {

void remove_temp_file_quietly(const std::filesystem::path& path) noexcept {
  if (path.native().find('\0') != std::string::npos) return;
  // unlink(2) removes only non-directories, so a folder that happens to stand
  // at the path is never taken away by this helper.
  (void)::unlink(path.c_str());
}

}  // namespace velmoth_vpm::io
