/*
 * Finds out where the running program lies and whether that folder is a registered installation.
 * The installer leaves the folder's path in a small text file, one for the current user and one
 * for the whole machine. `install_info` compares both with the folder of the running program and
 * answers "user", "machine" or, without a match, "portable". Links are followed one step on both
 * sides before comparing, and a path that cannot be read or resolved mostly ends as no value, not
 * as an error.
 */
#include <orvandel/updater/registration.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <platform/registry/registry.hpp>
#include <support/text/case.hpp>

namespace orvandel::updater {

namespace {

/// A registration is one line naming a folder; longer files are not ours.
constexpr std::size_t registration_limit = 64 * 1024;

std::optional<std::string> read_small_file(const std::string& path) {
  // `O_NONBLOCK` keeps the open from hanging if the path is a FIFO without a writer, and
  // `O_NOCTTY` keeps a terminal there from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A negative count is caught first, before the cast would turn it into a huge number. A file
    // of exactly 65536 bytes is still accepted; one byte more gives nothing, not a shortened path.
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > registration_limit) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const auto slash = path.find('/', i);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    // Skips empty parts, so "/a//b/" and "/a/b" both give a and b.
    if (end > i) out.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string trim_registration_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::string> registry_app_path(std::uint32_t type, std::string_view data) {
  if (type != 1 && type != 2 && type != 7) return std::nullopt;
  return platform::registry::decode_string_data(data);
}

std::optional<std::string> installer_app_path(bool current_user) {
  namespace kf = platform::known_folder;
  auto folder =
      kf::find(current_user ? kf::KnownFolder::LocalAppData : kf::KnownFolder::AllUsersProfile, kf::system_sources());
  if (!folder) return std::nullopt;
  auto text = read_small_file((*folder / "orvandel" / "install-path").string());
  if (!text) return std::nullopt;
  std::string path = trim_registration_text(*text);
  // A file holding only line ends or NULs counts as no registration.
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> installer_app_path_in(bool current_user) {
  auto path = installer_app_path(current_user);
  if (!path) return std::nullopt;
  return resolve_link_once(*path);
}

// Follows a single link and does not canonicalize: a relative target comes back relative, and a
// path that is not a link, or cannot be read, comes back unchanged.
std::string resolve_link_once(const std::string& path) {
  if (path.empty()) return path;
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return path;
    // `readlink` cuts a long target without saying so, so a completely filled buffer is treated as
    // cut and doubled, from 4096 bytes up to 1 MiB, after which the path is returned as given.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= 1U << 20U) return path;
    buffer.resize(buffer.size() * 2);
  }
}

// Works on the text alone: "/opt/app/bin" gives "/opt/app" and "/app" gives "/", while "/" and a
// bare "app" have no parent.
std::optional<std::string> parent_folder(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return p.size() > 1 ? std::optional<std::string>("/") : std::nullopt;
  return std::string(p.substr(0, slash));
}

bool paths_equal_ignoring_case(std::string_view a, std::string_view b) {
  return support::text::to_lower(a) == support::text::to_lower(b);
}

bool paths_equal_by_components(std::string_view a, std::string_view b) {
  // Needed because `components` drops the leading slash and would make "/a/b" equal to "a/b".
  if (a.starts_with('/') != b.starts_with('/')) return false;
  return components(a) == components(b);
}

std::optional<std::string> running_program_path(const std::optional<std::string>& program_path) {
  if (program_path) return program_path->empty() ? std::nullopt : program_path;
  std::string self = resolve_link_once("/proc/self/exe");
  // `resolve_link_once` answers its input on failure, so getting the same text back means the link
  // could not be read.
  if (self == "/proc/self/exe") return std::nullopt;
  return self;
}

InstallInfo install_info(const std::optional<std::string>& program_path) {
  InstallInfo info{.exe_path = {}, .install_dir = std::nullopt, .kind = "portable"};
  const auto program = running_program_path(program_path);
  if (!program) return info;
  info.exe_path = resolve_link_once(*program);
  const auto folder = parent_folder(info.exe_path);
  if (!folder) return info;
  // The user's registration is tried first, so a folder registered both ways is reported as
  // "user".
  for (const bool current_user : {true, false}) {
    const auto registered = installer_app_path_in(current_user);
    if (registered && paths_equal_ignoring_case(*registered, *folder)) {
      info.kind = current_user ? "user" : "machine";
      info.install_dir = *folder;
      return info;
    }
  }
  return info;
}

}  // namespace orvandel::updater
