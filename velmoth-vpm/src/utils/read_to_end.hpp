#pragma once

#include <string>

#include <velmoth_vpm/io/file_system.hpp>

namespace velmoth_vpm::utils {

/// Reads an open file from its position to its end; the file is closed
/// afterwards, also when reading fails. The bytes are held in a string.
[[nodiscard]] io::IoResult<std::string> read_to_end(io::File file);

}  // namespace velmoth_vpm::utils
