/*
 * Describes the operating system in one line from os-release text and uname data. The parser and
 * the formatter work on values passed in, while the system_ functions do the reading. Missing
 * information travels as nullopt, which the formatter turns into shorter descriptions.
 */
#include <platform/os/os_release.hpp>

#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <sstream>

namespace platform::os {

namespace {

// One value of an assignment, unquoted.
std::string unquote(std::string_view raw) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Quotes may open and close anywhere in the value, so a"b c"d yields ab cd.
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
      // Takes the escaped character literally, so \" inside double quotes does not close them. A
      // backslash within single quotes, or as the last character, is kept as it stands.
      out += raw[++i];
    } else {
      out += c;
    }
  }
  return out;
}

// The carriage return is dropped at the end only, which lets text with CRLF line ends parse the
// same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> os_release_name(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // A key that appears twice keeps its last value.
    values[std::string(trim(line.substr(0, eq)))] = unquote(trim(line.substr(eq + 1)));
  }
  auto get = [&](std::string_view key) -> std::optional<std::string> {
    auto found = values.find(key);
    // An empty value counts as missing, so PRETTY_NAME="" falls through to NAME.
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  if (auto pretty = get("PRETTY_NAME")) return pretty;
  if (auto name = get("NAME")) {
    // NAME=Debian with VERSION=12 gives "Debian 12".
    if (auto version = get("VERSION")) return *name + " " + *version;
    return name;
  }
  return std::nullopt;
}

std::string describe_os(const std::optional<std::string>& name, const std::optional<KernelInfo>& kernel) {
  if (name && kernel) return *name + " (" + kernel->release + ")";
  if (name) return *name;
  if (kernel) return kernel->sysname + " " + kernel->release;
  return "Unknown";
}

std::optional<std::string> system_os_release_name() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::stringstream s;
    s << in.rdbuf();
    // The first file that opens decides the answer, even when it yields no name.
    return os_release_name(s.str());
  }
  return std::nullopt;
}

std::optional<KernelInfo> system_kernel_info() {
  utsname u{};
  if (::uname(&u) != 0) return std::nullopt;
  return KernelInfo{u.sysname, u.release};
}

}  // namespace platform::os
