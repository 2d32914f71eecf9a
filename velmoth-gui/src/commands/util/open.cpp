/*
 * Runs the commands that hand a path or URL to the desktop through the managed Opener, plus a host
 * name check. The handlers that use the Opener fetch it first, then read their arguments, and
 * return the first failure; its answer then becomes JSON null or a command error. For an existing
 * path, util_open asks launches_program whether to open it or just show it in the file manager.
 * For a path that stat cannot find, the caller's ifNotExists value picks the action.
 */
#include <orvandel/commands/util/open.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

#include <platform/os/hostname.hpp>
#include <platform/os/opener.hpp>
#include <support/json/value_reader.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/os/os.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace fs = std::filesystem;
namespace json = support::json;

namespace {

// The order must match the enumerators of OpenIfNotExists, because read_open_if_not_exists casts
// the index found here straight to the enum: index 1, "CreateFolderIfNotExists", becomes the
// second enumerator.
constexpr std::array<std::string_view, 3> kVariantNames = {"ErrorIfNotExists", "CreateFolderIfNotExists",
                                                           "OpenParentIfNotExists"};

CommandResult failed(CommandError error) { return std::unexpected(CommandFailure(std::move(error))); }

CommandResult opened(const IoResult& result) {
  if (!result) return failed(CommandError::from_error(result.error()));
  return json::Value();
}

// Unlike opened, this builds a message with a fixed prefix, so the user can tell a failed reveal
// from a failed open.
CommandResult revealed(const IoResult& result) {
  if (!result) return failed(CommandError::unrecoverable_message("reveal in explorer: " + result.error().to_string()));
  return json::Value();
}

// Compares from the end of the name and lowers only the name's side, since the suffix is already
// lower case: "Tool.DESKTOP" matches, and so does a file called just ".desktop". The size check
// keeps the index subtraction from wrapping on shorter names.
bool ends_with_desktop(const std::string& name) {
  constexpr std::string_view suffix = ".desktop";
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // The cast matters for bytes above 0x7F: as a negative char they would be undefined input to
    // tolower.
    if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

/// How much of a file is searched for a launcher's header; desktops sniff
/// less than this.
constexpr std::size_t kSniffBytes = 64 * 1024;

/// True when the start of the file holds a launcher's "[Desktop Entry]"
/// group header, and when the file cannot be read (so it is not opened).
bool has_desktop_entry_header(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since the caller's stat,
  // and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  std::string head(kSniffBytes, '\0');
  std::size_t got = 0;
  struct stat st {};
  // Asked of the descriptor, not the path, so the answer is about the very file that is read
  // below.
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A read may return less than asked, so the loop goes on until the buffer is full, the file ends
  // (n is 0) or a real error occurs; an interrupted read is repeated.
  while (readable && got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readable = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!readable) return true;
  // Cuts off the zero filling, so only bytes that came from the file are searched.
  head.resize(got);
  return head.find("[Desktop Entry]") != std::string::npos;
}

CommandResult util_open(Invocation& in, support::tasks::Pool& blocking) {
  auto opener = managed_state<Opener>(in, "opener");
  if (!opener) return std::unexpected(std::move(opener.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  // Read before the path is looked at, so a wrong value fails the command even when the path
  // exists and the value would not be used.
  auto if_not_exists = in.args.required("ifNotExists", read_open_if_not_exists);
  if (!if_not_exists) return std::unexpected(std::move(if_not_exists.error()));

  struct stat st {};
  // stat follows links, so a link whose target is gone lands in the switch below, as does a path
  // for which stat fails for another reason.
  if (::stat(path->c_str(), &st) == 0) {
    if (launches_program(*path)) return revealed((*opener)->reveal(*path));
    return opened((*opener)->open(*path));
  }
  switch (*if_not_exists) {
    case OpenIfNotExists::ErrorIfNotExists:
      return failed(CommandError::unrecoverable_message("Path does not exist"));
    case OpenIfNotExists::CreateFolderIfNotExists:
      // The folder must exist before the opener gets it; when creation fails, that error is
      // returned and nothing is opened.
      if (auto created = create_dir_all_with_err(blocking, fs::path(*path)); !created) return failed(std::move(created.error()));
      return opened((*opener)->open(*path));
    case OpenIfNotExists::OpenParentIfNotExists:
      return opened((*opener)->open(utils::existing_ancestor_or_home(fs::path(*path)).native()));
  }
  return json::Value();
}

// Serves both URL commands, which differ only in whether the unityhub scheme is accepted.
CommandResult open_url(Invocation& in, bool allow_unityhub) {
  auto opener = managed_state<Opener>(in, "opener");
  if (!opener) return std::unexpected(std::move(opener.error()));
  auto url = in.args.required_string("url");
  if (!url) return std::unexpected(std::move(url.error()));
  if (!is_openable_url(*url, allow_unityhub)) return failed(CommandError::unrecoverable_message("Bad URL or bad scheme"));
  return opened((*opener)->open(*url));
}

CommandResult util_reveal_in_explorer(Invocation& in) {
  auto opener = managed_state<Opener>(in, "opener");
  if (!opener) return std::unexpected(std::move(opener.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  return revealed((*opener)->reveal(*path));
}

CommandResult util_is_bad_hostname(Invocation&) {
  auto name = platform::os::host_name();
  // A host name that cannot be read is a failure of the command, not an answer of true or false.
  if (!name) return failed(CommandError::from_error(name.error()));
  return json::Value(platform::os::is_bad_host_name(*name));
}

}  // namespace

Opener Opener::system() {
  return Opener{
      .open = [](std::string_view item) { return platform::os::open_with_default_handler(item); },
      .reveal = [](std::string_view path) { return os::reveal_in_explorer(path); },
  };
}

json::Result<OpenIfNotExists> read_open_if_not_exists(const json::Value& value) {
  auto index = json::expect_unit_variant(value, kVariantNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<OpenIfNotExists>(*index);
}

bool is_openable_url(std::string_view url, bool allow_unityhub) {
  auto parsed = support::url::Url::parse(url);
  if (!parsed) return false;
  const std::string_view scheme = parsed->scheme();
  return scheme == "http" || scheme == "https" || (allow_unityhub && scheme == "unityhub");
}

// Runs the cheap tests first and reads content last. A plain "notes.txt" with mode 0644 passes
// through every test and is false only once its start has been searched.
bool launches_program(const fs::path& path) {
  struct stat st {};
  // Folders must leave here: their execute bits mean search permission, and the next test would
  // otherwise report nearly every folder as a program.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  if (ends_with_desktop(path.filename().native())) return true;
  // Through a link the opener meets the file the link leads to: its name,
  // and its content, which desktops sniff whatever the file is called.
  std::error_code ec;
  // Catches a link "readme" that leads to "tool.desktop". If the path cannot be resolved, the
  // content test still decides.
  if (const fs::path target = fs::canonical(path, ec); !ec && ends_with_desktop(target.filename().native()))
    return true;
  return has_desktop_entry_header(path);
}

// The util_open arm keeps a reference to the pool, so the pool must outlive every call made
// through the dispatcher.
void define_open_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("util_open", [&blocking](Invocation& in) { return util_open(in, blocking); });
  (void)dispatcher.define("util_open_url", [](Invocation& in) { return open_url(in, false); });
  (void)dispatcher.define("util_open_url_nocheck", [](Invocation& in) { return open_url(in, true); });
  (void)dispatcher.define("util_reveal_in_explorer", util_reveal_in_explorer);
  (void)dispatcher.define("util_is_bad_hostname", util_is_bad_hostname);
}

}  // namespace orvandel::commands::util
