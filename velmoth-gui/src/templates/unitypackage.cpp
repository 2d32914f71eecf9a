#include <orvandel/templates/unitypackage.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/reader.hpp>
#include <support/tar/stream.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

namespace orvandel::templates {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::string_view unitypackage_target = "orvandel::templates";
constexpr std::size_t copy_buffer_size = 8192;
constexpr std::size_t asset_id_length = 32;

using Paths = std::vector<std::string>;

/// What one asset id gathered while the archive was read.
struct UnityPackageAsset {
  /// The length of the `asset.meta` entry; 0: not seen (a zero-byte one
  /// counts as missing). Its bytes are staged, or passed over by a listing.
  std::uint64_t meta_size = 0;
  /// The checked pathname; empty: not seen.
  std::string pathname;
  /// Whether an `asset` entry was read whole (and staged, when staging).
  bool has_asset = false;
};

enum class EntryKind { Pathname, Meta, Asset };

struct AssetEntry {
  std::string_view id;
  EntryKind kind;
};

IoError invalid(std::string message) { return IoError(ErrorKind::InvalidData, std::move(message)); }

/// Calls `f` with each piece of `text` between "/" and "\" separators.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = text.find_first_of("/\\", start);
    f(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) return;
    start = sep + 1;
  }
}

bool is_asset_id(std::string_view s) {
  return s.size() == asset_id_length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// The asset entry an archive path names, if any.
std::optional<AssetEntry> classify(std::string_view path) {
  std::vector<std::string_view> parts;
  for_each_piece(path, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.push_back(piece);
  });
  if (parts.size() != 2 || !is_asset_id(parts[0])) return std::nullopt;
  if (parts[1] == "pathname") return AssetEntry{parts[0], EntryKind::Pathname};
  if (parts[1] == "asset.meta") return AssetEntry{parts[0], EntryKind::Meta};
  if (parts[1] == "asset") return AssetEntry{parts[0], EntryKind::Asset};
  return std::nullopt;
}

bool has_traversal_piece(std::string_view text) {
  bool bad = false;
  for_each_piece(text, [&](std::string_view piece) { bad = bad || piece.empty() || piece == "." || piece == ".."; });
  return bad;
}

bool is_banned(char c) {
  switch (c) {
    case '\0': case '"': case '*': case ':': case '<': case '>': case '?': case '|':
      return true;
    default:
      return false;
  }
}

/// The pathname to keep, empty when the asset is to be passed over (logged),
/// or the refusal.
std::expected<std::optional<std::string>, IoError> check_pathname(std::string_view id, std::string_view text) {
  if (!support::text::is_valid_utf8(text)) return std::unexpected(invalid(fmt::format("non-utf8 pathname for {}", id)));
  if (std::any_of(text.begin(), text.end(), is_banned)) {
    return std::unexpected(invalid(fmt::format("bad pathname for {} (banned chars)", id)));
  }
  const auto traversal = [&] { return invalid(fmt::format("bad pathname for {} (possible path traversal)", id)); };
  if (has_traversal_piece(text)) return std::unexpected(traversal());
  if (!text.starts_with("Assets/") && !text.starts_with("Packages/")) {
    support::log::warn(unitypackage_target, "asset is not under Assets or Packages: {}: {}", id, text);
    return std::nullopt;
  }
  const std::string_view kept = text.substr(0, text.find('\n'));
  // The first line alone may still end in a separator, "." or "..".
  if (has_traversal_piece(kept)) return std::unexpected(traversal());
  return std::string(kept);
}

/// Reads the rest of the current entry into text.
std::expected<std::string, IoError> read_entry_text(support::tar::TarReader& tar, std::uint64_t size) {
  std::string out(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto got = tar.read(std::as_writable_bytes(std::span(out.data() + filled, out.size() - filled)));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  out.resize(filled);
  return out;
}

std::expected<void, IoError> write_all(int fd, std::span<const std::byte> bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, fmt::format("writing {}", path.string())));
    }
    if (n == 0) return std::unexpected(IoError(ErrorKind::WriteZero, fmt::format("writing {}: write zero", path.string())));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, IoError> close_file(int fd, const fs::path& path) {
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("writing {}", path.string())));
  }
  return {};
}

/// Creates a file of the staging folder (or a temporary file), never through a link.
std::expected<int, IoError> create_private_file(const fs::path& path, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("creating {}", path.string())));
  return fd;
}

/// Streams the current entry's data into a new file at `path`.
std::expected<void, IoError> stage_entry(support::tar::TarReader& tar, const fs::path& path) {
  auto fd = create_private_file(path, false);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::array<std::byte, copy_buffer_size> buffer{};
  for (;;) {
    auto got = tar.read(buffer);
    if (!got) {
      ::close(*fd);
      return std::unexpected(std::move(got.error()));
    }
    if (*got == 0) break;
    if (auto written = write_all(*fd, std::span(buffer).first(*got), path); !written) {
      ::close(*fd);
      return written;
    }
  }
  return close_file(*fd, path);
}

/// Copies the file `from` into a new file `to` (which must not exist).
std::expected<void, IoError> copy_staged_file(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("opening {}", from.string())));
  auto out = create_private_file(to, true);
  if (!out) {
    ::close(in);
    return std::unexpected(std::move(out.error()));
  }
  std::array<std::byte, copy_buffer_size> buffer{};
  std::expected<void, IoError> result;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(IoError::from_errno(errno, fmt::format("reading {}", from.string())));
      break;
    }
    if (n == 0) break;
    result = write_all(*out, std::span(buffer).first(static_cast<std::size_t>(n)), to);
    if (!result) break;
  }
  ::close(in);
  auto closed = close_file(*out, to);
  if (result && !closed) result = std::move(closed);
  if (!result) ::unlink(to.c_str());
  return result;
}

/// Where a pathname lands below the project: "\" separates folders as "/" does.
fs::path destination_of(const fs::path& project, std::string_view pathname) {
  fs::path out = project;
  for_each_piece(pathname, [&](std::string_view piece) { out /= piece; });
  return out;
}

/// The folder on the way to where `pathname` lands below `project` that is
/// a link leading out of the project (or nowhere), as its leading part of
/// `pathname`; none when every folder there is a plain one, a link that
/// stays inside the project, or not there yet (the import makes it).
std::optional<std::string> link_leading_out(const fs::path& project, std::string_view pathname) {
  std::vector<std::string_view> pieces;
  for_each_piece(pathname, [&](std::string_view piece) { pieces.push_back(piece); });
  std::error_code ec;
  std::optional<std::string> root;
  fs::path at = project;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    at /= pieces[i];
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) continue;
    if (!root) {
      root = fs::canonical(project, ec).native();
      if (ec) root = project.native();
    }
    const std::string target = fs::canonical(at, ec).native();
    const bool inside =
        !ec && (target == *root || *root == "/" ||
                (target.starts_with(*root) && target.size() > root->size() && target[root->size()] == '/'));
    if (!inside) {
      const std::size_t end = static_cast<std::size_t>(pieces[i].data() + pieces[i].size() - pathname.data());
      return std::string(pathname.substr(0, end));
    }
  }
  return std::nullopt;
}

int system_rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

/// Phase one: reads every entry to the end marker, staging asset contents
/// and meta files.
struct ReadPackage {
  std::unordered_map<std::string, UnityPackageAsset> records;
  std::unordered_set<std::string> skipped;
};

IoError over_budget(std::string_view package_name) {
  return invalid(fmt::format("the asset records of {} take more than {} MiB",
                             package_name.empty() ? std::string_view("the package") : package_name,
                             max_package_record_bytes / (1024 * 1024)));
}

std::expected<ReadPackage, IoError> read_package(support::tar::BufferedReader& input,
                                                 const std::optional<fs::path>& staging_folder,
                                                 std::string_view package_name) {
  support::tar::GzipReader gzip(input, support::tar::GzipMembers::All);
  support::tar::TarReader tar(gzip.as_source());
  ReadPackage package;
  std::size_t held = 0;
  for (;;) {
    auto next = tar.next();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    const support::tar::TarEntry& entry = **next;
    const auto asset_entry = classify(entry.path);
    if (!asset_entry) continue;
    const std::string id(asset_entry->id);
    auto [slot, inserted] = package.records.try_emplace(id);
    if (inserted) {
      held += asset_record_share;
      if (held > max_package_record_bytes) return std::unexpected(over_budget(package_name));
    }
    UnityPackageAsset& record = slot->second;
    switch (asset_entry->kind) {
      case EntryKind::Meta: {
        if (record.meta_size != 0) return std::unexpected(invalid(fmt::format("duplicate asset.meta for {}", id)));
        if (entry.size > max_asset_meta_bytes) {
          return std::unexpected(invalid(fmt::format("oversized asset.meta for {}", id)));
        }
        // Staged beside the asset, so the one in the project is replaced
        // only once both are whole; a listing only needs to know it is there.
        if (staging_folder) {
          if (auto staged = stage_entry(tar, *staging_folder / (id + ".meta")); !staged) {
            return std::unexpected(staged.error());
          }
        }
        record.meta_size = entry.size;
        break;
      }
      case EntryKind::Pathname: {
        if (!record.pathname.empty()) return std::unexpected(invalid(fmt::format("duplicate pathname for {}", id)));
        if (entry.size > max_pathname_bytes) {
          return std::unexpected(invalid(fmt::format("oversized pathname for {}", id)));
        }
        if (held + entry.size > max_package_record_bytes) return std::unexpected(over_budget(package_name));
        auto text = read_entry_text(tar, entry.size);
        if (!text) return std::unexpected(std::move(text.error()));
        auto checked = check_pathname(id, *text);
        if (!checked) return std::unexpected(std::move(checked.error()));
        if (*checked) {
          record.pathname = std::move(**checked);
          held += record.pathname.size();
        } else {
          package.skipped.insert(id);
        }
        break;
      }
      case EntryKind::Asset: {
        if (record.has_asset) return std::unexpected(invalid(fmt::format("duplicate asset for {}", id)));
        // Without a staging folder (or for an asset already passed over) the
        // data is left to the reader, which reads past it.
        if (staging_folder && !package.skipped.contains(id)) {
          if (auto staged = stage_entry(tar, *staging_folder / id); !staged) return std::unexpected(staged.error());
        }
        record.has_asset = true;
        break;
      }
    }
  }
  // The tar end marker comes before the end of the gzip stream: reading on to
  // it checks the stream's CRC-32, so damaged contents never reach the project.
  if (auto finished = gzip.finish(); !finished) return std::unexpected(std::move(finished.error()));
  return package;
}

/// Moves the staged files of one asset (its content, when it has one, and its
/// meta file) to their places. On the staging folder's file system a rename
/// each; on another one, both are first copied into temporary files beside
/// their destinations, so that nothing is replaced until both copies are
/// whole.
struct StagedPair {
  std::optional<fs::path> asset_from;
  fs::path asset_to;
  fs::path meta_from;
  fs::path meta_to;
};

std::expected<void, IoError> place_pair(const StagedPair& pair, const StagingHooks& hooks) {
  const auto rename = [&](const fs::path& from, const fs::path& to) {
    return hooks.rename ? hooks.rename(from, to) : system_rename(from, to);
  };
  const auto moving_error = [](int err, const fs::path& from, const fs::path& to) {
    return IoError::from_errno(err, fmt::format("moving {} to {}", from.string(), to.string()));
  };
  // The asset first: should the meta file then fail, the one in place keeps
  // the id every reference to the asset uses.
  const fs::path& first_from = pair.asset_from ? *pair.asset_from : pair.meta_from;
  const fs::path& first_to = pair.asset_from ? pair.asset_to : pair.meta_to;
  const int err = rename(first_from, first_to);
  if (err == 0) {
    if (!pair.asset_from) return {};
    if (const int meta_err = rename(pair.meta_from, pair.meta_to); meta_err != 0) {
      return std::unexpected(moving_error(meta_err, pair.meta_from, pair.meta_to));
    }
    return {};
  }
  if (err != EXDEV) return std::unexpected(moving_error(err, first_from, first_to));

  std::vector<std::pair<fs::path, fs::path>> moves;
  if (pair.asset_from) moves.emplace_back(*pair.asset_from, pair.asset_to);
  moves.emplace_back(pair.meta_from, pair.meta_to);
  std::vector<fs::path> temporaries;
  const auto drop_temporaries = [&] {
    for (const fs::path& t : temporaries) ::unlink(t.c_str());
  };
  for (const auto& [from, to] : moves) {
    // Named by the staged file (the asset id): short, whatever the asset's name.
    fs::path temporary = to.parent_path() / fmt::format(".{}.import", from.filename().string());
    // One left by an import that was killed is ours to replace.
    ::unlink(temporary.c_str());
    if (auto copied = copy_staged_file(from, temporary); !copied) {
      drop_temporaries();
      return std::unexpected(copied.error().context(fmt::format("copying {} to {}", from.string(), to.string())));
    }
    temporaries.push_back(std::move(temporary));
  }
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (const int move_err = rename(temporaries[i], moves[i].second); move_err != 0) {
      for (std::size_t j = i; j < temporaries.size(); ++j) ::unlink(temporaries[j].c_str());
      return std::unexpected(moving_error(move_err, temporaries[i], moves[i].second));
    }
  }
  return {};
}

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::expected<Paths, IoError> extract_now(const std::optional<fs::path>& project_path,
                                          const std::optional<fs::path>& staging_folder,
                                          support::tar::BufferedReader& reader,
                                          const std::optional<AssetSelection>& selection, std::string_view package_name,
                                          const StagingHooks& hooks) {
  auto package = read_package(reader, staging_folder, package_name);
  if (!package) return std::unexpected(std::move(package.error()));
  auto& records = package->records;
  const auto taken = [&](const std::string& id) { return !package->skipped.contains(id); };

  // Phase two: every asset that is not passed over is whole.
  for (const auto& [id, record] : records) {
    if (!taken(id)) continue;
    if (record.pathname.empty()) return std::unexpected(invalid(fmt::format("no pathname for {}", id)));
    if (record.meta_size == 0) {
      return std::unexpected(invalid(fmt::format("no metadata for {} ({})", id, record.pathname)));
    }
  }

  // The folders that hold a selected file asset somewhere below them.
  std::unordered_set<std::string_view> selected_folders;
  if (selection) {
    for (const auto& [id, record] : records) {
      if (!taken(id) || !record.has_asset || !selection->contains(record.pathname)) continue;
      const std::string_view path = record.pathname;
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        selected_folders.insert(path.substr(0, slash));
      }
    }
  }

  std::vector<std::pair<const std::string*, UnityPackageAsset*>> chosen;
  for (auto& [id, record] : records) {
    if (!taken(id)) continue;
    if (selection) {
      const bool wanted =
          record.has_asset ? selection->contains(record.pathname) : selected_folders.contains(record.pathname);
      if (!wanted) continue;
    }
    chosen.emplace_back(&id, &record);
  }

  const bool writing = project_path && staging_folder;
  if (!writing) {
    Paths listed;
    for (auto& [id, record] : chosen) {
      if (record->has_asset) listed.push_back(std::move(record->pathname));
    }
    return listed;
  }

  // Nothing is written through a folder link that leads out of the project:
  // the files would land elsewhere, and a removal (which stops at links)
  // could never take them back.
  // The first such entry in name order is the one named.
  std::optional<std::pair<std::string_view, std::string>> refused;
  for (const auto& [id, record] : chosen) {
    if (refused && record->pathname >= refused->first) continue;
    if (auto link = link_leading_out(*project_path, record->pathname)) refused.emplace(record->pathname, *link);
  }
  if (refused) {
    return std::unexpected(IoError(
        ErrorKind::PermissionDenied,
        fmt::format("refusing to import \"{}\": the folder \"{}\" in the project is a link that leads out of it",
                    refused->first, refused->second)));
  }

  PlannedImport plan;
  for (const auto& [id, record] : chosen) {
    if (record->has_asset) {
      plan.files.push_back(record->pathname);
    } else if (!exists_no_follow(destination_of(*project_path, record->pathname))) {
      plan.new_folders.push_back(record->pathname);
    }
  }
  if (hooks.before_writing) {
    if (auto ready = hooks.before_writing(plan); !ready) return std::unexpected(std::move(ready.error()));
  }

  // Phase three: writing.
  std::unordered_set<std::string> made_folders;
  const auto make_folder = [&](const fs::path& folder) -> std::expected<void, IoError> {
    if (made_folders.contains(folder.native())) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("creating folder {}", folder.string())));
    made_folders.insert(folder.native());
    return {};
  };
  for (const auto& [id, record] : chosen) {
    const fs::path destination = destination_of(*project_path, record->pathname);
    StagedPair pair{.asset_from = std::nullopt,
                    .asset_to = destination,
                    .meta_from = *staging_folder / (*id + ".meta"),
                    .meta_to = destination.native() + ".meta"};
    if (record->has_asset) {
      pair.asset_from = *staging_folder / *id;
      if (auto made = make_folder(destination.parent_path()); !made) return std::unexpected(made.error());
    } else {
      if (auto made = make_folder(destination); !made) return std::unexpected(made.error());
    }
    if (auto placed = place_pair(pair, hooks); !placed) return std::unexpected(placed.error());
  }
  return std::move(plan.files);
}

bool is_staging_name(std::string_view name) {
  constexpr std::string_view prefix = ".temp-dir.";
  return name.starts_with(prefix) && is_asset_id(name.substr(prefix.size()));
}

/// A staging folder, made and locked while the "Library" folder is held
/// shared, so that a sweep (which holds it exclusively) never takes a folder
/// between its making and its lock.
struct StagingFolder {
  fs::path path;
  int lock_fd = -1;
};

std::expected<StagingFolder, IoError> make_staging_folder(const fs::path& project_path, const StagingHooks& hooks) {
  const fs::path library = project_path / "Library";
  // A failure here shows in the next step.
  ::mkdir(library.c_str(), 0777);
  const int library_fd = ::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (library_fd >= 0) ::flock(library_fd, LOCK_SH);
  std::expected<StagingFolder, IoError> out;
  for (;;) {
    const std::string id = hooks.draw_id ? hooks.draw_id() : velmoth_vpm::environment::new_uuid_v4_simple();
    fs::path folder = library / fmt::format(".temp-dir.{}", id);
    if (::mkdir(folder.c_str(), 0777) == 0) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) ::flock(fd, LOCK_EX);
      out = StagingFolder{.path = std::move(folder), .lock_fd = fd};
      break;
    }
    if (errno != EEXIST) {
      out = std::unexpected(IoError::from_errno(errno, fmt::format("creating staging folder {}", folder.string())));
      break;
    }
  }
  if (library_fd >= 0) ::close(library_fd);
  return out;
}

std::expected<void, IoError> remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("removing {}", folder.string())));
  return {};
}

}  // namespace

void remove_stale_staging_folders(const fs::path& project_path) {
  const fs::path library = project_path / "Library";
  const int library_fd = ::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (library_fd < 0) return;
  if (::flock(library_fd, LOCK_EX) != 0) {
    ::close(library_fd);
    return;
  }
  std::vector<std::pair<fs::path, int>> stale;
  std::error_code ec;
  for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_staging_name(name)) continue;
    const int fd = ::openat(library_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A running import holds its folder's lock; one nobody holds is left over.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    stale.emplace_back(it->path(), fd);
  }
  ::close(library_fd);
  for (const auto& [folder, fd] : stale) {
    if (auto removed = remove_folder(folder); !removed) {
      support::log::warn(unitypackage_target, "failed to remove staging folder {}: {}", folder.string(),
                         removed.error());
    }
    ::close(fd);
  }
}

std::expected<Paths, IoError> extract_unitypackage(support::tasks::Pool& blocking,
                                                   const std::optional<fs::path>& project_path,
                                                   const std::optional<fs::path>& staging_folder,
                                                   support::tar::BufferedReader& reader,
                                                   const std::optional<AssetSelection>& selection,
                                                   std::string_view package_name) {
  return support::tasks::run_blocking(blocking, [&] {
    return extract_now(project_path, staging_folder, reader, selection, package_name, StagingHooks{});
  });
}

std::expected<Paths, IoError> import_unitypackages(support::tasks::Pool& blocking, const fs::path& project_path,
                                                   support::tar::BufferedReader& reader,
                                                   const std::optional<AssetSelection>& selection,
                                                   const StagingHooks& hooks, std::string_view package_name) {
  auto staging = support::tasks::run_blocking(blocking, [&] {
    remove_stale_staging_folders(project_path);
    return make_staging_folder(project_path, hooks);
  });
  if (!staging) return std::unexpected(std::move(staging.error()));
  auto extracted = support::tasks::run_blocking(
      blocking, [&] { return extract_now(project_path, staging->path, reader, selection, package_name, hooks); });
  auto removed = support::tasks::run_blocking(blocking, [&] {
    return hooks.remove_folder ? hooks.remove_folder(staging->path) : remove_folder(staging->path);
  });
  if (staging->lock_fd >= 0) ::close(staging->lock_fd);
  if (!extracted) return extracted;
  if (!removed) {
    support::log::warn(unitypackage_target, "failed to remove staging folder {}: {}", staging->path.string(),
                       removed.error());
  }
  return extracted;
}

}  // namespace orvandel::templates
