#include <orvandel/updater/replace.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <platform/os/exchange.hpp>
#include <platform/unity_installer/unity_installer.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/log/log.hpp>

#include <orvandel/updater/check.hpp>
#include <orvandel/updater/windows_installer.hpp>

namespace orvandel::updater {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr int name_attempts = 16;

/// A new folder of mode 0700 named `prefix` + random characters in `parent`.
std::expected<fs::path, IoError> make_private_folder(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    fs::path path = parent / (std::string(prefix) + random_name_characters(12));
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST)
      return std::unexpected(IoError::from_errno(errno, fmt::format("could not create {}", path.string())));
  }
  return std::unexpected(
      IoError(ErrorKind::AlreadyExists, fmt::format("too many folders exist in {}", parent.string())));
}

std::expected<void, IoError> write_new_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("could not create {}", path.string())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      (void)::close(fd);
      return std::unexpected(IoError::from_errno(err, fmt::format("could not write {}", path.string())));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0)
    return std::unexpected(IoError::from_errno(errno, fmt::format("could not write {}", path.string())));
  return {};
}

/// Whether `folder/orvandel` is a regular file (not a link) its owner may run.
bool holds_program(const fs::path& folder) {
  struct stat st {};
  const fs::path program = folder / installed_program_name;
  return ::lstat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

/// The unpacked top, or its one folder, when that holds the program.
std::optional<fs::path> program_root(const fs::path& top) {
  if (holds_program(top)) return top;
  std::error_code ec;
  fs::directory_iterator it(top, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> only;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec || only) return std::nullopt;
    only = it->path();
  }
  if (ec || !only) return std::nullopt;
  struct stat st {};
  if (::lstat(only->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (!holds_program(*only)) return std::nullopt;
  return only;
}

}  // namespace

std::expected<void, IoError> rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(
        IoError::from_errno(errno, fmt::format("could not rename {} to {}", from.string(), to.string())));
  }
  return {};
}

std::expected<StagedUpdate, IoError> stage_update(const fs::path& install_folder, std::string_view archive) {
  // Held from its making on: a sweep at another copy's start that took the
  // folder between its making and its lock leaves another one made.
  std::optional<fs::path> staging;
  std::shared_ptr<platform::unity_installer::FolderHold> hold;
  for (int attempt = 0; !staging; ++attempt) {
    auto made = make_private_folder(install_folder.parent_path(), update_staging_prefix);
    if (!made) return std::unexpected(std::move(made.error()));
    auto held = platform::unity_installer::FolderHold::take(*made, true);
    if (held && held->still_at(*made)) {
      staging = std::move(*made);
      hold = std::make_shared<platform::unity_installer::FolderHold>(std::move(*held));
    } else if (!held && held.error().kind != ErrorKind::NotFound) {
      // The folder is there but takes no lock (a file system without locks,
      // say): it goes, and so does the attempt; another would fail alike.
      (void)::rmdir(made->c_str());
      return std::unexpected(held.error().context(fmt::format("could not hold the staging folder {}", made->string())));
    } else if (attempt == 2) {
      if (held) return std::unexpected(IoError(ErrorKind::NotFound, fmt::format("{} went away", made->string())));
      return std::unexpected(held.error().context(fmt::format("could not hold the staging folder {}", made->string())));
    }
  }
  StagedUpdate staged{.staging = std::move(*staging), .root = {}, .hold = std::move(hold)};
  const auto fail = [&](IoError error) -> std::expected<StagedUpdate, IoError> {
    discard_staging(staged);
    return std::unexpected(std::move(error));
  };
  const fs::path archive_path = staged.staging / "release-archive";
  if (auto written = write_new_file(archive_path, archive); !written) return fail(std::move(written.error()));
  const fs::path top = staged.staging / "release";
  if (::mkdir(top.c_str(), 0700) != 0) {
    return fail(IoError::from_errno(errno, fmt::format("could not create {}", top.string())));
  }
  if (auto unpacked = platform::unity_installer::unpack_archive(archive_path, top); !unpacked) {
    return fail(std::move(unpacked.error()));
  }
  std::error_code ec;
  fs::remove(archive_path, ec);
  auto root = program_root(top);
  if (!root) return fail(IoError(ErrorKind::InvalidData, "the update archive holds no program"));
  // The folder made here is private until it becomes the installation.
  if (*root == top && ::chmod(top.c_str(), 0755) != 0) {
    return fail(IoError::from_errno(errno, fmt::format("could not set the mode of {}", top.string())));
  }
  staged.root = std::move(*root);
  return staged;
}

std::expected<fs::path, IoError> swap_installation(const fs::path& install_folder, const StagedUpdate& staged,
                                                   const RenameFunction& rename,
                                                   const platform::os::ExchangeFunction& exchange) {
  const RenameFunction& move = rename ? rename : RenameFunction(rename_path);
  const platform::os::ExchangeFunction& swap =
      exchange ? exchange : platform::os::ExchangeFunction(platform::os::exchange_entries);
  const fs::path previous =
      install_folder.parent_path() / (std::string(previous_installation_prefix) + random_name_characters(12));
  // One step puts the new copy in and the old one where the new one was, so
  // the installation folder is never missing; the old copy then moves out of
  // the staging folder to be removed at the next start (a kill before that
  // leaves it in the staging folder, which that start removes too).
  if (const int err = swap(staged.root, install_folder); err == 0) {
    if (auto aside = move(staged.root, previous); !aside) {
      support::log::warn(updater_target, "{}", aside.error().to_string());
      return staged.root;
    }
    return previous;
  } else if (!platform::os::exchange_unsupported(err)) {
    return std::unexpected(IoError::from_errno(
        err, fmt::format("could not exchange {} and {}", staged.root.string(), install_folder.string())));
  }
  // A file system that cannot swap in one step: two renames, with a moment
  // between them when the folder is missing. The old copy is held until
  // then, so that another copy's start puts it back only after a kill.
  std::optional<platform::unity_installer::FolderHold> held_old;
  if (auto held = platform::unity_installer::FolderHold::take(install_folder, false))
    held_old.emplace(std::move(*held));
  if (auto aside = move(install_folder, previous); !aside) return std::unexpected(std::move(aside.error()));
  if (auto placed = move(staged.root, install_folder); !placed) {
    if (auto undone = move(previous, install_folder); !undone) {
      return std::unexpected(placed.error().context(
          fmt::format("the installation was left at {}: {}", previous.string(), undone.error().to_string())));
    }
    return std::unexpected(std::move(placed.error()));
  }
  return previous;
}

std::expected<void, IoError> restore_installation(const fs::path& install_folder, const fs::path& previous,
                                                  const StagedUpdate& staged, const RenameFunction& rename,
                                                  const platform::os::ExchangeFunction& exchange) {
  const RenameFunction& move = rename ? rename : RenameFunction(rename_path);
  const platform::os::ExchangeFunction& swap =
      exchange ? exchange : platform::os::ExchangeFunction(platform::os::exchange_entries);
  const fs::path not_started = staged.staging / "not-started";
  if (previous != install_folder) {
    if (const int err = swap(previous, install_folder); err == 0) {
      // `previous` now holds the new copy, which goes with the staging folder.
      if (previous != staged.root) (void)move(previous, not_started);
      return {};
    } else if (!platform::os::exchange_unsupported(err)) {
      return std::unexpected(IoError::from_errno(
          err, fmt::format("could not exchange {} and {}", previous.string(), install_folder.string())));
    }
  }
  if (auto away = move(install_folder, not_started); !away) {
    return std::unexpected(std::move(away.error()));
  }
  return move(previous, install_folder);
}

void discard_staging(const StagedUpdate& staged) { (void)support::fs::remove_tree(staged.staging); }

namespace {

// When a kill between the two renames left no installation, the copy set
// aside goes back to its place: the one set aside last (a rename marks its
// change time) that holds the program and that no running update holds.
void put_back_installation(const fs::path& install_folder, std::vector<fs::path>& previous) {
  struct stat st {};
  if (::lstat(install_folder.c_str(), &st) == 0 || errno != ENOENT) return;
  std::vector<std::pair<struct timespec, fs::path>> candidates;
  for (const fs::path& folder : previous) {
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && holds_program(folder)) {
      candidates.emplace_back(st.st_ctim, folder);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
  });
  if (candidates.empty()) return;
  // A running update between its two renames holds its copy: nothing then.
  std::vector<platform::unity_installer::FolderHold> holds;
  for (const auto& [changed, folder] : candidates) {
    auto held = platform::unity_installer::FolderHold::take(folder, false);
    if (!held || !held->still_at(folder)) return;
    holds.push_back(std::move(*held));
  }
  const fs::path& folder = candidates.front().second;
  if (const int err = platform::os::rename_folder_without_replacing(folder, install_folder); err != 0) {
    support::log::warn(updater_target, "could not put the installation back from {}: {}", folder.string(),
                       std::error_code(err, std::generic_category()).message());
    return;
  }
  support::log::warn(updater_target, "put the installation back from {}, where an interrupted update had left it",
                     folder.string());
  std::erase(previous, folder);
}

}  // namespace

void remove_previous_installations(const fs::path& install_folder) {
  std::error_code ec;
  std::vector<fs::path> found;
  std::vector<fs::path> staging;
  fs::directory_iterator it(install_folder.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with(update_staging_prefix)) {
      staging.push_back(it->path());
      continue;
    }
    if (!it->path().filename().string().starts_with(previous_installation_prefix)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(it->path());
  }
  put_back_installation(install_folder, found);
  for (const fs::path& folder : found) (void)platform::unity_installer::remove_if_unused(folder);
  for (const fs::path& folder : staging) (void)platform::unity_installer::remove_if_unused(folder);
}

}  // namespace orvandel::updater
