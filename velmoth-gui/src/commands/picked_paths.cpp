#include <orvandel/commands/picked_paths.hpp>

#include <variant>

#include <support/text/utf8.hpp>
#include <support/url/percent_encoding.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/command_error.hpp>

namespace orvandel::commands {

std::optional<std::string> file_url_to_path(std::string_view url) {
  auto parsed = support::url::Url::parse(url);
  if (!parsed || parsed->scheme() != "file" || parsed->has_opaque_path()) return std::nullopt;
  const std::string host = parsed->hostname();
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path = support::url::percent_decode(parsed->path());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<std::vector<std::string>> picked_file_urls_to_paths(std::span<const shell::PickedEntry> entries) {
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const shell::PickedEntry& entry : entries) {
    std::string text;
    if (const auto* url = std::get_if<shell::PickedUrl>(&entry)) {
      auto path = file_url_to_path(url->url);
      if (!path) {
        (void)CommandError::unrecoverable_message("internal error: bad file url");
        return std::nullopt;
      }
      text = std::move(*path);
    } else {
      text = std::get<std::filesystem::path>(entry).native();
    }
    if (support::text::is_valid_utf8(text)) paths.push_back(std::move(text));
  }
  return paths;
}

}  // namespace orvandel::commands
