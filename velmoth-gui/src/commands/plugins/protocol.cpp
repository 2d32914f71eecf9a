/*
 * Answers one request of the plugin scheme from the text of its address. The path is cut out,
 * percent-decoded and split at its first slash into a plugin id and a file name. The id is checked
 * and looked up among the enabled plugins before any file is touched; then the background page is
 * built from the manifest, or a file is read from the plugin's folder. A refusal at any step
 * becomes a short plain-text answer with a 4xx status, while HTML passes through inject_sdk first.
 */
#include <orvandel/commands/plugins/protocol.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/serving.hpp>
#include <orvandel/plugins/ids.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace ppath = platform::path;

namespace protocol_steps {

// Must stay equal to the type plugin_content_type gives for html and htm: serve_plugin_request
// compares the two to decide whether a file gets the script interface.
constexpr std::string_view html_type = "text/html; charset=utf-8";
constexpr std::string_view background_page = "_background.html";

shell::SchemeResponse plain(std::uint16_t status, std::string_view text) {
  return asset_response(status, "text/plain", std::string(text));
}

// The result goes into a double-quoted src attribute, where a raw quote in the manifest's script
// name would end the attribute early.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Compares whole components, so /p/ab is not inside /p/a although its text begins that way. A path
// equal to the folder counts as inside. Both paths must be resolved already, since ".." is
// compared like any other name.
bool is_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The whole regular file at `path`; none for anything else. Opened without
// waiting, so a FIFO is refused rather than read.
std::optional<std::string> read_regular_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // The type is asked of the open descriptor, not of the path, so it belongs to the very file that
  // is read below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    // The size only reserves memory; the loop reads until end of file, so a file that grows or
    // shrinks meanwhile is still read correctly.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    bool failed = false;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        // A failed read drops the bytes gathered so far, so a cut-off file is never returned as a
        // whole one.
        failed = true;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (!failed) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

}  // namespace protocol_steps

std::string_view request_path(std::string_view address) {
  std::string_view path = address;
  if (const std::size_t scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    const std::string_view rest = address.substr(scheme_end + 3);
    // For "localhost/abc/x.js?v=1" the authority ends at index 9, which leaves "/abc/x.js?v=1",
    // and the cut below makes it "/abc/x.js". The result is a view into the address and lives no
    // longer than it.
    const std::size_t authority_end = rest.find_first_of("/?#");
    path = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  }
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() ? std::string_view("/") : path;
}

std::string_view plugin_content_type(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A leading dot starts a name, not an extension, so ".html" gets the general type. A name ending
  // in a dot has an empty extension, which matches no entry below.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string extension(file_name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  };
  for (const Type& t : types) {
    if (t.extension == extension) return t.type;
  }
  return "application/octet-stream";
}

shell::SchemeResponse serve_plugin_request(const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view address) {
  using protocol_steps::plain;
  std::string_view path = request_path(address);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Decoded after the query was cut, so an encoded "?" stays part of the name, and before the
  // split, so an encoded slash separates names like a plain one.
  const std::string text = support::url::utf8_lossy(support::url::percent_decode(path));

  const std::size_t slash = text.find('/');
  const std::string_view whole(text);
  const std::string_view id = whole.substr(0, slash);
  // "abc/js/x.js" gives the id "abc" and the file "js/x.js"; "abc" alone gives an empty file,
  // answered with 400 once the plugin is found.
  const std::string_view file = slash == std::string_view::npos ? std::string_view{} : whole.substr(slash + 1);

  // Checked first because the id becomes a folder name further down.
  if (!orvandel::plugins::is_valid_id(id)) return plain(404, "plugin not found or not enabled");
  const std::optional<InstalledPlugin> plugin = find_enabled(io, id);
  if (!plugin || !plugin->manifest) return plain(404, "plugin not found or not enabled");
  if (file.empty()) return plain(400, "bad path");

  const fs::path folder = io.resolve(fs::path(plugins_relative_path)) / std::string(id);
  // Compared before any file lookup, so a request for exactly this name gets the built page even
  // if the folder holds such a file.
  if (file == protocol_steps::background_page) {
    std::optional<std::string> background;
    if (auto manifest = read_manifest(folder)) background = std::move(manifest->background);
    if (!background) return plain(404, "no background script");
    const std::string page = fmt::format(
        R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script src="{}"></script></body></html>)",
        protocol_steps::html_escaped(*background));
    return asset_response(200, protocol_steps::html_type, inject_sdk(page));
  }

  // Windows rules also split at backslashes, so a parent step written with them is seen as one
  // instead of passing as part of an odd file name.
  const std::vector<ppath::Component> components = ppath::components(file, ppath::Style::Windows);
  if (components.empty()) return plain(400, "bad path");
  fs::path joined = folder;
  for (const ppath::Component& c : components) {
    if (c.kind != ppath::ComponentKind::Normal) return plain(400, "bad path");
    // A NUL would cut the name short: no such file.
    if (c.text.find('\0') != std::string_view::npos) return plain(404, "not found");
    joined /= fs::path(std::string(c.text));
  }

  // The file, with every link resolved, must stay inside the plugin folder.
  std::error_code ec;
  const fs::path real = fs::canonical(joined, ec);
  if (ec) return plain(404, "not found");
  // The plugin folder is resolved as well: if it were reached through a link, the resolved file
  // would never begin with the unresolved folder.
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec || !protocol_steps::is_inside(real, real_folder)) return plain(404, "not found");
  std::optional<std::string> bytes = protocol_steps::read_regular_file(real);
  if (!bytes) return plain(404, "not found");

  // The type follows the requested name, not the file a link leads to.
  const std::string_view type = plugin_content_type(components.back().text);
  if (type == protocol_steps::html_type) {
    return asset_response(200, type, inject_sdk(support::url::utf8_lossy(*bytes)));
  }
  return asset_response(200, type, std::move(*bytes));
}

void plugin_asset_protocol(shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder) {
  const auto* io = app.try_state<velmoth_vpm::io::DefaultEnvironmentIo>();
  // Without the io state the request still gets an answer, the same one as for an unknown plugin.
  if (io == nullptr) {
    (void)responder.respond(asset_response(404, "text/plain", "plugin not found or not enabled"));
    return;
  }
  (void)responder.respond(serve_plugin_request(*io, request.uri));
}

}  // namespace orvandel::commands::plugins
