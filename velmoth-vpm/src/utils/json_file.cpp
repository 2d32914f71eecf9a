#include <velmoth_vpm/utils/json_file.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include <fmt/format.h>

namespace velmoth_vpm::utils {

bool is_blank_json(std::string_view bytes) {
  for (const char c : bytes) {
    if (c != ' ' && c != '\0') return false;
  }
  return true;
}

io::IoError syntax_error(const std::filesystem::path& path, const support::json::Error& error) {
  // The reader's failure, with its key path and place, is the cause.
  return io::IoError(support::error::ErrorKind::InvalidData, error.to_string())
      .context(fmt::format("syntax error loading {}", path.string()));
}

bool file_holds(io::File file, std::string_view bytes, io::SaveOptions options) {
  struct stat st {};
  if (::fstat(file.native_handle(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  if (options.owner_only && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return false;
  std::array<char, 16384> piece{};
  std::size_t compared = 0;
  while (compared < bytes.size()) {
    const std::size_t want = std::min(piece.size(), bytes.size() - compared);
    auto got = file.read(std::span<char>(piece.data(), want));
    if (!got || *got == 0) return false;  // shorter than its size said
    if (std::memcmp(piece.data(), bytes.data() + compared, *got) != 0) return false;
    compared += *got;
  }
  // Grown since its size was taken: one more byte tells.
  char extra = 0;
  auto more = file.read(std::span<char>(&extra, 1));
  return more && *more == 0;
}

}  // namespace velmoth_vpm::utils
