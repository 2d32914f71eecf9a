/*
 * Gathers a file in chunks of at most 8192 bytes; a failed read discards what was gathered so far.
 */
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <array>

namespace velmoth_vpm::utils {

io::IoResult<std::string> read_to_end(io::File file) {
  std::string out;
  std::array<char, 8192> chunk{};
  for (;;) {
    auto n = file.read(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.append(chunk.data(), *n);
  }
  return out;
}

}  // namespace velmoth_vpm::utils
