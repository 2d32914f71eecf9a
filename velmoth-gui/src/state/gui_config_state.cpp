#include <orvandel/state/gui_config_state.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  current_.store(std::make_shared<const GuiConfigSnapshot>(GuiConfigSnapshot{std::move(config), std::move(path)}));
}

std::shared_ptr<const GuiConfigSnapshot> GuiConfigState::get() const { return current_.load(); }

GuiConfigMutGuard GuiConfigState::load_mut() {
  auto writer = current_.lock();
  auto snapshot = writer.current();
  return GuiConfigMutGuard(snapshot->config, snapshot->path, this, std::move(writer));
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
    // Owner-only: the file holds the request headers of package databases.
    return support::fs::write_atomically(self.path_, *bytes, {.owner_only = true});
  });
  if (!written) return written;
  self.writer_.publish(
      std::make_shared<const GuiConfigSnapshot>(GuiConfigSnapshot{std::move(self.config), self.path_}));
  return {};
}

}  // namespace orvandel::state
