/*
 * Turns updater failures into display text and logged command errors, reads a repository list one
 * entry per call, and flattens a URL's query into plain texts. Both toast overloads do the same
 * work for two error types, each relying on that type's own text. The list reader keeps a view of
 * its input and its position between calls, so the text must outlive the reader, and a second pass
 * needs a new one.
 */
#include <orvandel/commands/feature_helpers.hpp>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/white_space.hpp>
#include <support/url/form_urlencoded.hpp>

namespace orvandel::commands {

UpdateError UpdateError::url(const support::url::ParseError& e) { return {Kind::UrlParse, fmt::format("{}", e)}; }

std::string UpdateError::to_string() const {
  switch (kind) {
    case Kind::ExtractPathNotFound: return "failed to determine extract path";
    case Kind::BinaryNotFound: return "binary not found in archive";
    case Kind::TempDirNotOnSameMount: return "temp dir not on same mount point";
    case Kind::Network: return "network error: " + detail;
    case Kind::Signature: return "signature error: " + detail;
    case Kind::SignatureUtf8: return "signature utf8 error: " + detail;
    case Kind::Base64: return "base64 decode error: " + detail;
    case Kind::Json: return "json error: " + detail;
    case Kind::Io: return "io error: " + detail;
    case Kind::Http: return "http client error: " + detail;
    case Kind::UrlParse: return "url parse error: " + detail;
  }
  // Reached only if the kind holds a value outside the enumerators.
  return detail;
}

// The short text the user sees names the cause too: a check that failed says why.
CommandError toast_latest_release_error(UpdateError error) {
  support::log::error(commands_target, {.gui_toast = false}, "updater error: {}", error.to_string());
  return CommandError::unrecoverable_message("failed to load the latest release: " + error.to_string());
}

CommandError toast_latest_release_error(const orvandel::updater::UpdaterError& error) {
  support::log::error(commands_target, {.gui_toast = false}, "updater error: {}", error.to_string());
  return CommandError::unrecoverable_message("failed to load the latest release: " + error.to_string());
}

std::optional<CatalogRepo> ListLines::next_list_line() {
  // Skipped lines stay in this loop, so none is returned only once the text is used up, and again
  // on every later call. For "# x\r\nu1\n" the first pass drops the comment line, the second
  // returns u1 and marks the end.
  while (!done_) {
    std::string_view line;
    if (const auto lf = rest_.find('\n'); lf != std::string_view::npos) {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (rest_.empty()) done_ = true;  // a final line feed yields no empty line
    } else {
      line = rest_;
      rest_ = {};
      done_ = true;
    }
    const std::string_view trimmed = support::text::trim_white_space(line);
    // The empty test must come first, as front() needs a character. Trimming has already happened,
    // so an indented "#" starts a comment too.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string label = label_(trimmed);
    return CatalogRepo{std::string(trimmed), label, label, {}};
  }
  return std::nullopt;
}

std::vector<std::string> query_pairs_except_download(const support::url::Url& url) {
  std::vector<std::string> out;
  const auto query = url.query();
  if (!query) return out;
  for (const auto& [name, value] : support::url::parse_form_urlencoded(*query)) {
    // The name is compared after decoding, so an escaped spelling of it is left out as well.
    if (name == "download") continue;
    out.push_back(fmt::format("{}={}", name, value));
  }
  return out;
}

}  // namespace orvandel::commands
