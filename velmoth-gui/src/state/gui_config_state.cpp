#include <orvandel/state/gui_config_state.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <support/fs/atomic_write.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/file_system.hpp>

namespace orvandel::state {

using support::error::ErrorKind;
using support::error::IoError;
using IoResult = std::expected<void, IoError>;

namespace {

// A rename that fails when the target exists.
IoResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system cannot rename without replacing: a hard link refuses an
    // existing name as well.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(velmoth_vpm::io::os_error(errno));
    if (::unlink(from.c_str()) != 0) {
      err = errno;
      ::unlink(to.c_str());
      return std::unexpected(velmoth_vpm::io::os_error(err));
    }
    return {};
  }
  return std::unexpected(velmoth_vpm::io::os_error(err));
}

// The configuration in `bytes` as the start-up load reads it, or none when
// they are missing, empty or do not parse (the caller keeps what it has).
std::optional<config::GuiConfig> parse_config(const std::optional<std::string>& bytes) {
  if (!bytes || bytes->empty()) return std::nullopt;
  auto parsed = config::GuiConfig::parse(*bytes);
  if (!parsed) return std::nullopt;
  parsed->apply_load_corrections();
  return std::move(*parsed);
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, support::error::IoError> back_up_config_file(
    const std::filesystem::path& path, support::tasks::Pool& blocking) {
  using Result = std::expected<std::optional<std::filesystem::path>, support::error::IoError>;
  return support::tasks::run_blocking(blocking, [path]() -> Result {
    for (std::uint64_t n = 0;; ++n) {
      std::filesystem::path target = path;
      target += ".bak." + std::to_string(n);
      auto r = rename_no_replace(path, target);
      if (r) return target;
      if (r.error().kind == ErrorKind::AlreadyExists) continue;
      if (r.error().kind == ErrorKind::NotFound) return std::nullopt;
      return std::unexpected(std::move(r.error()));
    }
  });
}

GuiConfigState::GuiConfigState(velmoth_vpm::io::DefaultEnvironmentIo io, support::tasks::Pool& blocking)
    : io_(std::move(io)), blocking_(&blocking) {
  std::filesystem::path path = io_.root() / std::string(gui_config_relative_path);
  const FileStamp stamp = stamp_of(path);
  auto loaded = config::GuiConfig::load(path, blocking);
  config::GuiConfig config;
  if (loaded) {
    config = std::move(*loaded);
  } else {
    // The cause is for the log; the user is told once, by the record below,
    // where the unreadable file was kept.
    support::log::error(config_target, {.gui_toast = false}, "Failed to load gui-config.json, using default config: {}",
                        loaded.error().to_string());
    auto backed_up = back_up_config_file(path, blocking);
    if (!backed_up) {
      support::log::error(config_target, "Failed to backup old config: {}", backed_up.error().to_string());
    } else if (*backed_up) {
      support::log::warn(config_target, {.gui_toast = true},
                         "Your settings file could not be read and was kept as {}; Orvandel starts with default settings.",
                         (*backed_up)->string());
    }
    config = config::GuiConfig::make_default();
  }
  current_.store(
      std::make_shared<const GuiConfigSnapshot>(GuiConfigSnapshot{std::move(config), std::move(path), stamp}));
}

std::shared_ptr<const GuiConfigSnapshot> GuiConfigState::get() const {
  auto snapshot = current_.load();
  const FileStamp now = stamp_of(snapshot->path);
  if (!now.present || now == snapshot->stamp) return snapshot;
  // Written by another copy of the program: the stamp was taken before the
  // read, so a write during it is read at the next look.
  auto bytes = read_store_bytes(snapshot->path);
  if (!bytes) return snapshot;
  auto fresh = parse_config(*bytes);
  if (!fresh) return snapshot;
  auto next = std::make_shared<const GuiConfigSnapshot>(GuiConfigSnapshot{std::move(*fresh), snapshot->path, now});
  current_.store(next);
  return next;
}

GuiConfigMutGuard GuiConfigState::load_mut() {
  // Every copy of the program waits here first, so that a copy waiting for
  // another's lock keeps no writer of this one waiting behind it; then the
  // file as it is now.
  const std::filesystem::path path = current_.load()->path;
  auto file_lock = StoreLock::take(path);
  auto writer = current_.lock();
  auto snapshot = writer.current();
  StoreBytes as_read = read_store_bytes(path);
  config::GuiConfig config = snapshot->config;
  if (as_read) {
    if (auto fresh = parse_config(*as_read)) config = std::move(*fresh);
  }
  GuiConfigMutGuard guard(std::move(config), path, this, std::move(writer));
  if (file_lock) {
    guard.file_lock_.emplace(std::move(*file_lock));
  } else {
    support::log::warn(config_target, "{}", file_lock.error().to_string());
    guard.lock_error_ = std::move(file_lock.error());
  }
  guard.as_read_ = std::move(as_read);
  return guard;
}

bool GuiConfigState::change_unstored(const std::function<void(config::GuiConfig&)>& change) {
  auto writer = current_.lock();
  const auto snapshot = writer.current();
  if (stamp_of(snapshot->path).present) return false;
  GuiConfigSnapshot next = *snapshot;
  change(next.config);
  writer.publish(std::make_shared<const GuiConfigSnapshot>(std::move(next)));
  return true;
}

IoResult GuiConfigMutGuard::save() && {
  // Whatever happens below, the lock goes back when the guard dies.
  GuiConfigMutGuard self = std::move(*this);
  if (self.state_ == nullptr) return std::unexpected(IoError(ErrorKind::Other, "configuration guard already used"));
  auto bytes = self.config.to_pretty_json();
  if (!bytes) return std::unexpected(IoError(ErrorKind::InvalidData, bytes.error().to_string()));
  GuiConfigState& state = *self.state_;
  auto written = support::tasks::run_blocking(*state.blocking_, [&]() -> IoResult {
    if (auto r = state.io_.create_dir_all(self.path_.parent_path()); !r) return r;
    if (self.lock_error_) return std::unexpected(*self.lock_error_);
    if (auto same = check_store_unchanged(self.path_, self.as_read_); !same) return same;
    // Owner-only: the file holds the request headers of package databases.
    return support::fs::write_atomically(self.path_, *bytes, {.owner_only = true});
  });
  if (!written) return written;
  const FileStamp stamp = stamp_of(self.path_);
  self.file_lock_.reset();
  self.writer_.publish(
      std::make_shared<const GuiConfigSnapshot>(GuiConfigSnapshot{std::move(self.config), self.path_, stamp}));
  return {};
}

}  // namespace orvandel::state
