#include <orvandel/state/settings_state.hpp>

#include <execinfo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <support/log/log.hpp>

namespace orvandel::state {

namespace env = velmoth_vpm::environment;
using support::tasks::Clock;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

// The return addresses of the calling frames, one per line, with symbol
// names where the executable exports them.
std::string stack_trace() {
  void* frames[48];
  const int n = ::backtrace(frames, 48);
  std::string out;
  char** symbols = ::backtrace_symbols(frames, n);
  for (int i = 1; i < n; ++i) {
    out += "\n  ";
    if (symbols) {
      out += symbols[i];
    } else {
      out += fmt::format("{}", frames[i]);
    }
  }
  std::free(symbols);
  return out;
}

}  // namespace

SettingsFiles SettingsFiles::environment_files() {
  return SettingsFiles{
      .load = [](const DefaultEnvironmentIo& io) { return env::Settings::load(io); },
      .save = [](const env::Settings& s, const DefaultEnvironmentIo& io,
                 const SettingsCheck& before_rename) { return s.save(io, before_rename); },
      .stamp =
          [](const DefaultEnvironmentIo& io) {
            return SettingsStamp{stamp_of(io.resolve(env::vpm_settings_path)),
                                 stamp_of(io.resolve(env::settings_backup_path)),
                                 stamp_of(io.resolve(env::velmoth_settings_path))};
          },
  };
}

// ---- SettingsState ----

SettingsState::SettingsState(Clock clock, SettingsFiles files) : clock_(std::move(clock)), files_(std::move(files)) {}

std::optional<SettingsStamp> SettingsState::stamp(const DefaultEnvironmentIo& io) const {
  if (!files_.stamp) return std::nullopt;
  return files_.stamp(io);
}

bool SettingsState::is_fresh(const LoadedSettings& record, const DefaultEnvironmentIo& io) const {
  const auto age = clock_.now() - record.loaded_at;
  // A negative age counts as zero.
  if (age >= std::chrono::seconds(1)) return false;
  return !files_.stamp || record.stamp == files_.stamp(io);
}

std::expected<SettingsState::Record, support::error::IoError> SettingsState::get(const DefaultEnvironmentIo& io) {
  if (Record cached = cache_.load(); cached && is_fresh(*cached, io)) return cached;
  auto lock = cache_.lock();
  if (Record cached = lock.current(); cached && is_fresh(*cached, io)) return cached;
  // The stamp before the read: a write in between makes the next look read again.
  const auto stamped = stamp(io);
  auto loaded = files_.load(io);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto record = std::make_shared<LoadedSettings>(LoadedSettings{std::move(*loaded), clock_.now(), stamped});
  Record shared = record;
  lock.store(shared);
  return shared;
}

std::expected<SettingsMutGuard, support::error::IoError> SettingsState::load_mut(const DefaultEnvironmentIo& io) {
  // The lock of every copy of the program first: a copy that holds it long
  // keeps this one's readers waiting for nothing. Then this copy's lock, and
  // the creator tool's file as it is now: the cache counts only while the
  // files carry its stamp.
  std::filesystem::path vpm_file = io.resolve(env::vpm_settings_path);
  auto file_lock = StoreLock::take(vpm_file);
  if (!file_lock) return std::unexpected(std::move(file_lock.error()));
  auto lock = cache_.lock();
  // A file that does not read is reported by the settings' own read.
  StoreBytes vpm_bytes = read_store_bytes(vpm_file);
  const auto held = [&](SettingsMutGuard guard) {
    guard.file_lock_.emplace(std::move(*file_lock));
    guard.vpm_file_ = std::move(vpm_file);
    guard.vpm_bytes_ = std::move(vpm_bytes);
    return guard;
  };
  Record cached = lock.current();
  if (cached && is_fresh(*cached, io)) {
    lock.store(nullptr);
    const auto loaded_at = cached->loaded_at;
    const auto stamped = cached->stamp;
    env::Settings settings;
    if (cached.use_count() == 1) {
      // The cache no longer holds it, so no reader can take it any more:
      // the value may be moved out. Records are made non-const.
      settings = std::move(const_cast<LoadedSettings&>(*cached).settings);
    } else {
      support::log::info(settings_target, "Unwrapping settings arc failed, cloning...");
      settings = cached->settings;
    }
    cached.reset();
    return held(SettingsMutGuard(std::move(settings), loaded_at, stamped, this, std::move(lock), io));
  }
  cached.reset();
  const auto stamped = stamp(io);
  auto loaded = files_.load(io);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return held(SettingsMutGuard(std::move(*loaded), clock_.now(), stamped, this, std::move(lock), io));
}

// ---- SettingsMutGuard ----

SettingsMutGuard::SettingsMutGuard(SettingsMutGuard&& other) noexcept
    : settings_(std::move(other.settings_)),
      loaded_at_(other.loaded_at_),
      stamp_(other.stamp_),
      state_(std::exchange(other.state_, nullptr)),
      lock_(std::move(other.lock_)),
      file_lock_(std::move(other.file_lock_)),
      vpm_file_(std::move(other.vpm_file_)),
      vpm_bytes_(std::move(other.vpm_bytes_)),
      io_(std::move(other.io_)),
      changed_(std::exchange(other.changed_, false)),
      uncaught_at_creation_(other.uncaught_at_creation_) {}

SettingsMutGuard& SettingsMutGuard::operator=(SettingsMutGuard&& other) noexcept {
  if (this != &other) {
    end();
    settings_ = std::move(other.settings_);
    loaded_at_ = other.loaded_at_;
    stamp_ = other.stamp_;
    state_ = std::exchange(other.state_, nullptr);
    lock_ = std::move(other.lock_);
    file_lock_ = std::move(other.file_lock_);
    other.file_lock_.reset();
    vpm_file_ = std::move(other.vpm_file_);
    vpm_bytes_ = std::move(other.vpm_bytes_);
    io_ = std::move(other.io_);
    changed_ = std::exchange(other.changed_, false);
    uncaught_at_creation_ = other.uncaught_at_creation_;
  }
  return *this;
}

SettingsMutGuard::~SettingsMutGuard() { end(); }

void SettingsMutGuard::end() {
  if (state_ == nullptr) return;
  state_ = nullptr;
  file_lock_.reset();
  lock_.release();
  if (changed_ && std::uncaught_exceptions() <= uncaught_at_creation_) {
    support::log::error(settings_target, "dropped without save: {}", stack_trace());
  }
  changed_ = false;
}

SettingsIoResult SettingsMutGuard::refresh() {
  if (state_ == nullptr || changed_) return {};
  const auto now = state_->stamp(io_);
  if (!now || now == stamp_) return {};
  auto bytes = read_store_bytes(vpm_file_);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto loaded = state_->files_.load(io_);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  settings_ = std::move(*loaded);
  vpm_bytes_ = std::move(bytes);
  loaded_at_ = state_->clock_.now();
  stamp_ = now;
  return {};
}

void SettingsMutGuard::publish(Clock::time_point loaded_at, std::optional<SettingsStamp> stamp) {
  auto record = std::make_shared<LoadedSettings>(LoadedSettings{std::move(settings_), loaded_at, stamp});
  state_ = nullptr;
  changed_ = false;
  file_lock_.reset();
  lock_.publish(std::shared_ptr<const LoadedSettings>(std::move(record)));
}

SettingsIoResult SettingsMutGuard::save() && {
  if (state_ == nullptr) return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "settings guard already ended"));
  if (changed_) return std::move(*this).save_files();
  publish(loaded_at_, stamp_);
  return {};
}

SettingsIoResult SettingsMutGuard::save_files() && {
  if (state_ == nullptr) return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "settings guard already ended"));
  // The creator tool takes no lock: a file it wrote since the read keeps its
  // change, and this one is not saved. The look comes once the new file is
  // written and flushed, right before the rename.
  const SettingsCheck unchanged = [this] { return check_store_unchanged(vpm_file_, vpm_bytes_); };
  if (auto written = state_->files_.save(settings_, io_, unchanged); !written) {
    // A failed save is reported by its error, not as a dropped change.
    changed_ = false;
    end();
    return written;
  }
  // The files as this program wrote them; another writer since changes the stamp.
  const auto stamped = state_->stamp(io_);
  publish(state_->clock_.now(), stamped);
  return {};
}

}  // namespace orvandel::state
