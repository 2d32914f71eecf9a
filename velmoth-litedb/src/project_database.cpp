#include <velmoth_litedb/project_database.hpp>

#include <algorithm>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/case.hpp>

#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/atomic_file.hpp>
#include <velmoth_litedb/file_io/operations.hpp>

namespace velmoth_litedb {

using platform::os::NamedMutex;

namespace {

constexpr std::string_view project_database_target = "velmoth_vpm::environment::litedb";
/// A longer wait for the lock is logged.
constexpr std::chrono::milliseconds STALL_THRESHOLD{250};

DatabaseError from_io(const support::error::IoError& e) {
  DatabaseError out;
  out.message = e.to_string();
  switch (e.kind) {
    case support::error::ErrorKind::NotFound: out.kind = DatabaseError::Kind::NotFound; break;
    case support::error::ErrorKind::InvalidInput: out.kind = DatabaseError::Kind::InvalidInput; break;
    case support::error::ErrorKind::InvalidData: out.kind = DatabaseError::Kind::InvalidData; break;
    default: out.kind = DatabaseError::Kind::Other; break;
  }
  return out;
}

}  // namespace

std::string database_lock_name(const std::filesystem::path& database) {
  const std::string lower = support::text::to_lower(database.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(lower.data(), lower.size(), digest, &length, EVP_sha1(), nullptr);
  std::string name = "Global\\";
  for (unsigned int i = 0; i < length; ++i) name += fmt::format("{:02x}", digest[i]);
  return name + ".Mutex";
}

std::filesystem::path database_lock_file(const std::filesystem::path& root) {
  return root / DATABASE_LOCK_FILE_NAME;
}

std::shared_ptr<const file_io::DatabaseFile> DatabaseCache::find(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> image) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.path != path) continue;
    if (!e.model || e.image.size() != image.size()) return nullptr;
    return std::equal(e.image.begin(), e.image.end(), image.begin()) ? e.model : nullptr;
  }
  return nullptr;
}

std::optional<DatabaseCache::Taken> DatabaseCache::take(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> image) {
  std::shared_ptr<file_io::DatabaseFile> model;
  bool exact = false;
  {
    std::lock_guard lock(mutex_);
    auto e = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.path == path; });
    if (e == entries_.end()) return std::nullopt;
    const bool same =
        e->model && e->image.size() == image.size() && std::equal(e->image.begin(), e->image.end(), image.begin());
    if (same) {
      model = std::move(e->model);
      exact = e->exact;
    }
    // Taken, or of other bytes: either way the entry no longer names the file.
    entries_.erase(e);
  }
  if (!model) return std::nullopt;
  // Out of the cache no one else can get hold of it: a single owner is this
  // call, and the model is moved rather than copied.
  if (model.use_count() == 1) return Taken{std::move(*model), exact, {}};
  return Taken{*model, exact, {}};
}

std::optional<DatabaseCache::Taken> DatabaseCache::take_if_unchanged(const std::filesystem::path& path) {
  std::shared_ptr<file_io::DatabaseFile> model;
  std::vector<std::uint8_t> image;
  bool exact = false;
  {
    // Under the cache's lock, so that the entry compared is the one taken.
    std::lock_guard lock(mutex_);
    auto e = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.path == path; });
    if (e == entries_.end() || !e->model) return std::nullopt;
    auto holds = file_io::file_holds(path, e->image);
    if (!holds || !*holds) return std::nullopt;
    model = std::move(e->model);
    image = std::move(e->image);
    exact = e->exact;
    entries_.erase(e);
  }
  if (model.use_count() == 1) return Taken{std::move(*model), exact, std::move(image)};
  return Taken{*model, exact, std::move(image)};
}

void DatabaseCache::keep(const std::filesystem::path& path, std::vector<std::uint8_t> image,
                         std::shared_ptr<file_io::DatabaseFile> model, bool exact) {
  std::lock_guard lock(mutex_);
  for (Entry& e : entries_) {
    if (e.path != path) continue;
    e.image = std::move(image);
    e.model = std::move(model);
    e.exact = exact;
    return;
  }
  entries_.push_back(Entry{path, std::move(image), std::move(model), exact});
}

void DatabaseCache::forget(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
}

namespace {

/// The lock taken, the file read and its model, loaded or from the cache.
struct Loaded {
  platform::os::NamedMutexGuard guard;
  std::optional<std::vector<std::uint8_t>> bytes;
  /// Set when the cache held the model of these bytes, for reading.
  std::shared_ptr<const file_io::DatabaseFile> cached;
  /// Set otherwise, or when the model was taken out of the cache.
  std::optional<file_io::DatabaseFile> model;
  /// Whether the model is the content of `bytes` as it is.
  bool exact = false;
};

/// What a load does with a model the cache holds.
enum class CacheUse { Share, Take };

std::expected<platform::os::NamedMutexGuard, DatabaseError> take_lock(const std::filesystem::path& root,
                                                                      const ConnectOptions& options) {
  const auto start = options.clock();
  const auto deadline = start + options.wait_limit;
  // The lock file lives in the environment folder, so the first connection
  // makes the folder (as the first save would).
  if (std::error_code ec; !std::filesystem::create_directories(root, ec) && ec) {
    return std::unexpected(
        from_io(support::error::IoError::from_code(ec, "failed to create " + root.string())));
  }
  auto opened = NamedMutex::open_file(database_lock_file(root));
  if (!opened) return std::unexpected(from_io(opened.error()));
  auto pending = std::move(*opened).lock();
  if (!pending) return std::unexpected(from_io(pending.error()));
  std::optional<platform::os::NamedMutexGuard> guard;
  for (;;) {
    if (auto r = pending->wait_for(options.poll)) {
      if (!*r) return std::unexpected(from_io(r->error()));
      guard.emplace(std::move(**r));
      break;
    }
    if (options.clock() >= deadline) {
      return std::unexpected(DatabaseError{DatabaseError::Kind::TimedOut, std::string(DATABASE_IN_USE)});
    }
  }
  if (options.clock() - start > STALL_THRESHOLD && support::log::enabled(support::log::Level::Warn, project_database_target)) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(options.clock() - start);
    support::log::warn(project_database_target, "stall: waited {} ms for the project database lock", waited.count());
  }
  return std::move(*guard);
}

std::expected<Loaded, DatabaseError> load_locked(const std::filesystem::path& root, const ConnectOptions& options,
                                                 CacheUse use) {
  const std::filesystem::path path = root / DATABASE_FILE_NAME;
  auto guard = take_lock(root, options);
  if (!guard) return std::unexpected(std::move(guard.error()));
  // A connection to a file the cache holds the model of needs no copy of it:
  // the cached image is what it read.
  if (options.cache && use == CacheUse::Take) {
    if (auto taken = options.cache->take_if_unchanged(path)) {
      return Loaded{std::move(*guard), std::move(taken->image), nullptr, std::move(taken->model), taken->exact};
    }
  }
  auto bytes = file_io::read_whole_file(path);
  if (!bytes) return std::unexpected(DatabaseError{DatabaseError::Kind::Other, bytes.error().message});
  Loaded out{std::move(*guard), std::move(*bytes), nullptr, std::nullopt, false};
  if (options.cache && out.bytes) {
    if (use == CacheUse::Share) {
      out.cached = options.cache->find(path, *out.bytes);
      if (out.cached) return out;
    } else if (auto taken = options.cache->take(path, *out.bytes)) {
      out.model.emplace(std::move(taken->model));
      out.exact = taken->exact;
      return out;
    }
  }
  if (!out.bytes) {
    out.model.emplace(file_io::DatabaseFile::new_empty());
  } else {
    auto parsed = file_io::DatabaseFile::parse(*out.bytes);
    if (!parsed) {
      // Shown to the user as it is: which file, and that it cannot be read as a database.
      return std::unexpected(DatabaseError{
          DatabaseError::Kind::InvalidData,
          fmt::format("the project database {} is damaged: {}", path.string(), parsed.error().message())});
    }
    out.model.emplace(std::move(*parsed));
  }
  const std::uint64_t as_read = out.model->revision;
  file_io::ensure_ordinal_collation(*out.model);
  auto path_expression = expression::parse_expression("$.Path");
  if (!path_expression) return std::unexpected(DatabaseError{DatabaseError::Kind::Other, path_expression.error().message});
  if (auto r = file_io::ensure_index(*out.model, "projects", "Path", std::move(*path_expression), false); !r) {
    return std::unexpected(DatabaseError{DatabaseError::Kind::InvalidData, r.error().to_string()});
  }
  out.exact = out.bytes.has_value() && out.model->revision == as_read;
  return out;
}

}  // namespace

std::expected<ProjectDatabase, DatabaseError> ProjectDatabase::connect(const std::filesystem::path& root,
                                                                       const ConnectOptions& options) {
  auto loaded = load_locked(root, options, CacheUse::Take);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  Loaded& l = *loaded;
  if (!l.model) return std::unexpected(DatabaseError{DatabaseError::Kind::Other, "the database was not loaded"});
  // The model goes to the cache when the connection closes: a file's model
  // unchanged or as saved (a new database's carries its creation time, and
  // is not a file's).
  return ProjectDatabase(std::move(*l.model), std::move(l.guard), root / DATABASE_FILE_NAME, std::move(l.bytes),
                         options.cache, l.exact);
}

std::expected<std::shared_ptr<const file_io::DatabaseFile>, DatabaseError> ProjectDatabase::read(
    const std::filesystem::path& root, const ConnectOptions& options) {
  auto loaded = load_locked(root, options, CacheUse::Share);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  Loaded& l = *loaded;
  if (l.cached) return std::move(l.cached);
  if (!l.model) return std::unexpected(DatabaseError{DatabaseError::Kind::Other, "the database was not loaded"});
  auto model = std::make_shared<file_io::DatabaseFile>(std::move(*l.model));
  if (options.cache && l.bytes) options.cache->keep(root / DATABASE_FILE_NAME, std::move(*l.bytes), model, l.exact);
  return model;
}

ProjectDatabase::~ProjectDatabase() {
  if (!cache_ || !on_disk_ || db.revision != loaded_revision_) return;
  const bool exact = file_revision_ == db.revision;
  try {
    cache_->keep(path_, std::move(*on_disk_), std::make_shared<file_io::DatabaseFile>(std::move(db)), exact);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor may not throw
    // Out of memory: the next connection loads the file.
  }
}

bool ProjectDatabase::file_holds_model() const { return on_disk_ && file_revision_ == db.revision; }

std::expected<void, DatabaseError> ProjectDatabase::save() const {
  auto image = db.serialize();
  if (!image) return std::unexpected(DatabaseError{DatabaseError::Kind::InvalidData, image.error().message});
  // A writer that does not take the lock may have replaced the file since it
  // was read: writing now would silently drop its change, so the file must
  // still hold exactly what this connection last read or wrote.
  auto now_on_disk = file_io::read_whole_file(path_);
  if (!now_on_disk) return std::unexpected(DatabaseError{DatabaseError::Kind::Other, now_on_disk.error().message});
  if (*now_on_disk != on_disk_) {
    if (cache_) cache_->forget(path_);
    return std::unexpected(DatabaseError{
        DatabaseError::Kind::Conflict,
        fmt::format("{} was changed by another program since it was read; nothing was saved, so its change is kept. "
                    "Try again.",
                    path_.string())});
  }
  // Models of the old bytes no longer match the file (nor, after a failure,
  // does anything known): the next reader loads it.
  if (cache_) cache_->forget(path_);
  if (auto r = file_io::write_atomically(path_, *image); !r) {
    return std::unexpected(DatabaseError{DatabaseError::Kind::Other, r.error().message});
  }
  on_disk_ = std::move(*image);
  loaded_revision_ = db.revision;
  file_revision_ = db.revision;
  return {};
}

}  // namespace velmoth_litedb
