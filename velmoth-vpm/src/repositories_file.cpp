/*
 * Splits the text into lines, strips each one, and sorts it into repositories or unparsable lines.
 * `read_line` decides by the URL's scheme: a web address stands for itself without headers, and a
 * "zur" link goes on to `read_add_repository_link`. Both answer with an empty optional for a line
 * they cannot use, which is what puts it on the unparsable list.
 */
#include <velmoth_vpm/repositories_file.hpp>

#include <optional>
#include <utility>

#include <support/log/log.hpp>
#include <support/text/white_space.hpp>
#include <support/url/form_urlencoded.hpp>

namespace velmoth_vpm {

namespace {

bool is_web_address(const support::url::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

/// The repository of an add-repository link, or none when the link does not
/// describe one.
std::optional<RepositoriesFileEntry> read_add_repository_link(const support::url::Url& link) {
  if (link.hostname() != "vpm" || link.path() != "/addRepo") return std::nullopt;
  std::optional<support::url::Url> address;
  version::HeaderMap headers;
  for (auto& [key, value] : support::url::parse_form_urlencoded(link.query().value_or(""))) {
    if (key == "url") {
      if (address) return std::nullopt;
      auto parsed = support::url::Url::parse(value);
      if (!parsed || !is_web_address(*parsed)) return std::nullopt;
      address = std::move(*parsed);
    } else if (key == "headers[]") {
      // Split at the first colon, so a value may hold more of them: "X-Key:a:b" gives "X-Key" and
      // "a:b". Neither part is trimmed.
      const auto colon = value.find(':');
      if (colon == std::string::npos) return std::nullopt;
      headers.insert(value.substr(0, colon), value.substr(colon + 1));
    } else {
      // An unknown key does not spoil the link; the pairs after it are still read.
      support::log::error(repositories_file_target, "Unknown query parameter: {}", key);
    }
  }
  if (!address) return std::nullopt;
  return RepositoriesFileEntry{std::move(*address), std::move(headers)};
}

std::optional<RepositoriesFileEntry> read_line(std::string_view line) {
  auto url = support::url::Url::parse(line);
  if (!url) return std::nullopt;
  if (is_web_address(*url)) return RepositoriesFileEntry{std::move(*url), {}};
  if (url->scheme() == "zur") return read_add_repository_link(*url);
  return std::nullopt;
}

}  // namespace

ParsedRepositoriesFile parse_repositories_file(std::string_view text) {
  ParsedRepositoriesFile out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without LF this is one past the size, which ends the loop.
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Cut before the URL is parsed, so the fragment of an address is lost as a comment too.
    if (const auto comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
    line = support::text::trim_white_space(line);
    if (line.empty()) continue;
    if (auto entry = read_line(line)) {
      out.repositories.push_back(std::move(*entry));
    } else {
      out.unparsable_lines.emplace_back(line);
    }
  }
  return out;
}

}  // namespace velmoth_vpm
