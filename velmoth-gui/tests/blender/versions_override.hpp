#pragma once
// The versions folder of one test: the process-wide override set for the
// guard's life and cleared afterwards, whatever the test did.

#include <filesystem>
#include <optional>
#include <string>

#include <orvandel/blender/versions_dir.hpp>

#include "../support/temp_dir.hpp"

namespace orvandel::testing {

class ScopedVersionsDir {
 public:
  explicit ScopedVersionsDir(const std::filesystem::path& folder) {
    orvandel::blender::set_versions_dir_override(folder.string());
  }
  ~ScopedVersionsDir() { orvandel::blender::set_versions_dir_override(std::nullopt); }
  ScopedVersionsDir(const ScopedVersionsDir&) = delete;
  ScopedVersionsDir& operator=(const ScopedVersionsDir&) = delete;
};

/// A build's program: a small shell script with its execute bits.
inline void write_blender_program(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "blender";
  support::testing::write_file(program, "#!/bin/sh\necho Blender\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
}

}  // namespace orvandel::testing
