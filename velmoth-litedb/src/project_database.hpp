#pragma once
// The open project database: the whole "zur.liteDb" of the environment root
// loaded into memory, and the lock on "zur.liteDb.lock" beside it, held while
// the value exists.
// Changes stay in memory until `save`; destruction never writes.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <platform/os/named_mutex.hpp>

#include <velmoth_litedb/file_io/database_file.hpp>

namespace velmoth_litedb {

struct DatabaseError {
  /// `Conflict`: the file was changed behind the lock since it was read.
  enum class Kind { NotFound, InvalidInput, InvalidData, TimedOut, Deadlock, Conflict, Other };
  Kind kind = Kind::Other;
  std::string message;
};

inline constexpr std::string_view DATABASE_FILE_NAME = "zur.liteDb";
inline constexpr std::string_view DATABASE_IN_USE =
    "The project database is in use by another program (ZUR, PELLIX or another Orvandel window). Close it and try "
    "again.";

/// "Global\" + the SHA-1 of the lower-cased path text in hex + ".Mutex".
std::string database_lock_name(const std::filesystem::path& database);

inline constexpr std::string_view DATABASE_LOCK_FILE_NAME = "zur.liteDb.lock";

/// The file whose lock guards the database of the environment root `root`:
/// beside the database, so that every process that opens this database meets
/// at it whatever its environment, and not the database itself, which a save
/// replaces by another file.
std::filesystem::path database_lock_file(const std::filesystem::path& root);

/// The last image of each database file this process read or wrote, with
/// the model it loads to (ordinal collation and the `Path` index made sure
/// of). A connection whose file still holds exactly these bytes takes the
/// model instead of loading the file again, and gives it back when it closes
/// with the model unchanged or as it saved it; any other content, whoever
/// wrote it, is loaded as it is. Shared between threads.
class DatabaseCache {
 public:
  /// A model taken out for a connection.
  struct Taken {
    file_io::DatabaseFile model;
    /// Whether the model is the image's content as it is (loading it did
    /// not have to set the collation or build the `Path` index).
    bool exact = false;
    /// The bytes the model was loaded from, when taken with them.
    std::vector<std::uint8_t> image;
  };

  /// The model of `image` when the cache holds it for `path`, else none;
  /// the cache keeps it.
  [[nodiscard]] std::shared_ptr<const file_io::DatabaseFile> find(const std::filesystem::path& path,
                                                                  std::span<const std::uint8_t> image) const;
  /// The model of `image` taken out of the cache for a connection to change,
  /// else none. It is moved out when no reader holds it, else copied.
  [[nodiscard]] std::optional<Taken> take(const std::filesystem::path& path, std::span<const std::uint8_t> image);
  /// The model of `path` taken out with its image while the file holds that
  /// image, compared in blocks without reading the file into memory; else
  /// none, the entry left as it was. The caller holds the file's lock.
  [[nodiscard]] std::optional<Taken> take_if_unchanged(const std::filesystem::path& path);
  /// Keeps `model` as what `image` of `path` loads to.
  void keep(const std::filesystem::path& path, std::vector<std::uint8_t> image,
            std::shared_ptr<file_io::DatabaseFile> model, bool exact);
  /// Forgets the model of `path` (its file was written with other bytes).
  void forget(const std::filesystem::path& path);

 private:
  struct Entry {
    std::filesystem::path path;
    std::vector<std::uint8_t> image;
    std::shared_ptr<file_io::DatabaseFile> model;
    bool exact = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

struct ConnectOptions {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  /// The monotonic clock that bounds the wait for the lock and measures it
  /// for the stall warning (a wait over 250 ms is logged).
  Clock clock = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds wait_limit{20000};
  /// How long one wait for the lock lasts before the clock is read again.
  std::chrono::milliseconds poll{100};
  /// Models of files already loaded; none loads every file.
  std::shared_ptr<DatabaseCache> cache;
};

class ProjectDatabase {
 public:
  /// Takes the lock (waiting at most the wait limit; a wait over 250 ms
  /// logs a stall warning), loads the file (a
  /// missing one is a new database), sets ordinal collation and makes sure
  /// of the `Path` index of "projects".
  [[nodiscard]] static std::expected<ProjectDatabase, DatabaseError> connect(const std::filesystem::path& root,
                                                                             const ConnectOptions& options = {});

  /// The model of the database as the file holds it now, read under the lock
  /// (waited for as `connect` does), which is released before the answer:
  /// for reading only. With a cache, a file unchanged since it was last
  /// read or written is not loaded again.
  [[nodiscard]] static std::expected<std::shared_ptr<const file_io::DatabaseFile>, DatabaseError> read(
      const std::filesystem::path& root, const ConnectOptions& options = {});

  /// Replaces the file with the serialised model; the lock stays held. When
  /// the file no longer holds the bytes this connection read or last wrote
  /// (a writer that ignores the lock changed it), nothing is written and the
  /// answer is `Conflict`, naming the file.
  [[nodiscard]] std::expected<void, DatabaseError> save() const;

  /// True when the file holds the model: the model has not changed since it
  /// was loaded from the bytes this connection read or since it was last
  /// written, and loading it changed nothing (the collation and the `Path`
  /// index were there). No one else changes the file while the connection
  /// holds the lock.
  [[nodiscard]] bool file_holds_model() const;

  ProjectDatabase(ProjectDatabase&&) noexcept = default;
  ProjectDatabase& operator=(ProjectDatabase&&) noexcept = default;
  ProjectDatabase(const ProjectDatabase&) = delete;
  ProjectDatabase& operator=(const ProjectDatabase&) = delete;
  /// Gives the model back to the cache when it is still what the bytes last
  /// read or written load to; the lock is released after that.
  ~ProjectDatabase();

  file_io::DatabaseFile db;

 private:
  ProjectDatabase(file_io::DatabaseFile db, platform::os::NamedMutexGuard lock, std::filesystem::path path,
                  std::optional<std::vector<std::uint8_t>> on_disk, std::shared_ptr<DatabaseCache> cache, bool exact)
      : db(std::move(db)),
        lock_(std::move(lock)),
        path_(std::move(path)),
        on_disk_(std::move(on_disk)),
        cache_(std::move(cache)),
        loaded_revision_(this->db.revision),
        file_revision_(exact && on_disk_ ? std::optional(this->db.revision) : std::nullopt) {}

  platform::os::NamedMutexGuard lock_;
  std::filesystem::path path_;
  /// The file's bytes as this connection last saw them; none when there was no file.
  mutable std::optional<std::vector<std::uint8_t>> on_disk_;
  std::shared_ptr<DatabaseCache> cache_;
  /// The model's revision when it was what `on_disk_` loads to.
  mutable std::uint64_t loaded_revision_ = 0;
  /// The model's revision when it was exactly the content of `on_disk_`;
  /// none when it has not been since the connection opened.
  mutable std::optional<std::uint64_t> file_revision_;
};

}  // namespace velmoth_litedb
