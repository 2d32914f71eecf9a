#pragma once
// Asks the common ZIP tools whether they accept an archive: `unzip -t`
// (which inflates every entry and checks its CRC-32) and `bsdtar -tf`
// (which lists it). For tests; both tools come with tools/install-deps.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support::testing {

namespace detail {

inline std::string shell_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct ToolRun {
  int status = -1;
  std::string output;
};

inline ToolRun run_tool(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace detail

/// Empty when `unzip -t` and `bsdtar -tf` both accept the archive, else what
/// they said. `unzip_members` limits unzip's test to those entries (all when
/// empty). An archive without entries passes unzip with its "zipfile is
/// empty" warning.
inline std::string archive_tool_complaints(const std::filesystem::path& archive,
                                           const std::vector<std::string>& unzip_members = {}) {
  std::string complaints;
  std::string unzip = "unzip -t -qq " + detail::shell_quoted(archive.string());
  for (const auto& m : unzip_members) unzip += " " + detail::shell_quoted(m);
  const detail::ToolRun u = detail::run_tool(unzip + " 2>&1");
  const bool empty_warning = u.status == 1 && u.output.find("zipfile is empty") != std::string::npos;
  if (u.status != 0 && !empty_warning) complaints += "unzip -t (" + std::to_string(u.status) + "): " + u.output;
  const detail::ToolRun b = detail::run_tool("bsdtar -tf " + detail::shell_quoted(archive.string()) + " 2>&1 >/dev/null");
  if (b.status != 0) complaints += "bsdtar -tf (" + std::to_string(b.status) + "): " + b.output;
  return complaints;
}

}  // namespace support::testing
