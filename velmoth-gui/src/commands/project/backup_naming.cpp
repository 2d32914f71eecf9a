/*
 * Turns configuration text, times, paths and user input into the parts of an archive name and the
 * choice of compression. The functions keep no state and look at no files, so finding a name that
 * is still free is left to the compressor.
 */
#include <orvandel/commands/project/backup_naming.hpp>

#include <fmt/format.h>

#include <support/text/utf8.hpp>

#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands::project::backup_naming {

namespace fs = std::filesystem;
using compressor::Method;
using compressor::ZipDeflateOption;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The bytes of multi-byte UTF-8 characters lie outside A to Z and pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

BackupFormat backup_format(std::string_view text) {
  const std::string format = ascii_lower(text);
  if (format == "zip-store") return {Method::Stored, ZipDeflateOption{ZipDeflateOption::Tag::Fast}, true};
  if (format == "zip-best") return {Method::Deflate, ZipDeflateOption{ZipDeflateOption::Tag::Maximum}, true};
  const bool known = format == "default" || format == "zip-fast";
  return {Method::Deflate, ZipDeflateOption{ZipDeflateOption::Tag::Fast}, known};
}

std::string backup_stamp(std::chrono::system_clock::time_point now) {
  return logging::LocalTime::at(now).format("%Y-%m-%dT%H-%M-%S");
}

std::optional<std::string> project_folder_name(const fs::path& project_path) {
  const fs::path name = project_path.filename();
  // `/work/MyGame/` has an empty last component and gives none, while `/work/MyGame` gives
  // `MyGame`.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return path_text_lossy(name);
}

std::optional<std::string> clean_custom_name(std::string_view custom_name) {
  const std::string text = path_text_lossy(fs::path(std::string(custom_name)));
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  // The limit counts kept characters, not bytes and not dropped ones: 100 three-byte characters
  // make 300 bytes and still fit.
  for (std::size_t i = 0; i < text.size() && kept < 100;) {
    const auto c = support::text::decode_utf8(text, i);
    const char32_t cp = c.code;
    const bool dropped = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) ||
                         std::u32string_view(U"\"*/:<>?\\|").find(cp) != std::u32string_view::npos;
    if (!dropped) {
      out.append(text, i, c.length);
      ++kept;
    }
    i += c.length;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // Reached by input such as `?. `, where the `?` is dropped and then the space and the full stop
  // are trimmed.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace orvandel::commands::project::backup_naming
