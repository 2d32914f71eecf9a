#pragma once
// The open project database: the whole "zur.liteDb" of the environment root
// loaded into memory, and the lock on "zur.liteDb.lock" beside it, held while
// the value exists.
// Changes stay in memory until `save`; destruction never writes.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <platform/os/named_mutex.hpp>

#include <velmoth_litedb/file_io/database_file.hpp>

namespace velmoth_litedb {

struct DatabaseError {
  enum class Kind { NotFound, InvalidInput, InvalidData, TimedOut, Deadlock, Other };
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

struct ConnectOptions {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  /// The monotonic clock that bounds the wait for the lock and measures it
  /// for the stall warning (a wait over 250 ms is logged).
  Clock clock = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds wait_limit{20000};
  /// How long one wait for the lock lasts before the clock is read again.
  std::chrono::milliseconds poll{100};
};

class ProjectDatabase {
 public:
  /// Takes the lock (waiting at most the wait limit; a wait over 250 ms
  /// logs a stall warning), loads the file (a
  /// missing one is a new database), sets ordinal collation and makes sure
  /// of the `Path` index of "projects".
  [[nodiscard]] static std::expected<ProjectDatabase, DatabaseError> connect(const std::filesystem::path& root,
                                                                             const ConnectOptions& options = {});

  /// Replaces the file with the serialised model; the lock stays held.
  [[nodiscard]] std::expected<void, DatabaseError> save() const;

  file_io::DatabaseFile db;

 private:
  ProjectDatabase(file_io::DatabaseFile db, platform::os::NamedMutexGuard lock, std::filesystem::path path)
      : db(std::move(db)), lock_(std::move(lock)), path_(std::move(path)) {}

  platform::os::NamedMutexGuard lock_;
  std::filesystem::path path_;
};

}  // namespace velmoth_litedb
