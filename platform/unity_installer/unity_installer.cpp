/*
 * Unpacks editor and module archives with libarchive into a locked staging folder beside the
 * install folder, then moves the result over by rename. Names and links are checked entry by entry
 * before they are written, and the symbolic links once more together when all are on disk. The
 * lock marks a staging folder as in use, so a later run can tell a leftover from a live one.
 * Errors are returned as values, and destructors remove the staging folder and release its lock on
 * early returns. A single downloaded file is instead copied to a temporary neighbour, synced and
 * renamed.
 */
#include <platform/unity_installer/unity_installer.hpp>

#include <platform/os/lock_call.hpp>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/fs/remove_tree.hpp>

namespace platform::unity_installer {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

using Result = std::expected<void, IoError>;

// Owns the reader, so each return from unpack_archive frees it. Copying is deleted because two
// owners would free one handle twice.
struct ReadArchive {
  archive* a = archive_read_new();
  ReadArchive() = default;
  ReadArchive(const ReadArchive&) = delete;
  ReadArchive& operator=(const ReadArchive&) = delete;
  ~ReadArchive() { archive_read_free(a); }
};

// Freeing the writer also closes it if needed, but then a failure goes unseen, so unpack_archive
// closes it explicitly first.
struct DiskWriter {
  archive* a = archive_write_disk_new();
  DiskWriter() = default;
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;
  ~DiskWriter() { archive_write_free(a); }
};

std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

// A positive number is taken as an errno and decides the kind; anything else is put down to the
// archive's content as InvalidData.
IoError archive_error(archive* a, const fs::path& path, std::string_view doing) {
  const int err = archive_errno(a);
  const ErrorKind kind =
      err > 0 ? support::error::kind_of(std::error_code(err, std::generic_category())) : ErrorKind::InvalidData;
  return IoError(kind, fmt::format("could not {} {}", doing, path.string()), IoError(kind, archive_message(a)));
}

/// A failed write to disk, naming the file it was writing and the system's
/// reason. The disk writer answers a failed write with a mere warning, so any
/// answer but a plain success counts.
IoError write_error(archive* out, const fs::path& file) {
  const int err = archive_errno(out);
  const ErrorKind kind =
      err > 0 ? support::error::kind_of(std::error_code(err, std::generic_category())) : ErrorKind::Other;
  std::string why = archive_message(out);
  if (err > 0) {
    const std::string system = std::error_code(err, std::generic_category()).message();
    // Added only where libarchive's text lacks the system's reason, so that it does not appear
    // twice.
    if (why.find(system) == std::string::npos) why += ": " + system;
  }
  return IoError(kind, fmt::format("could not write {}", file.string()), IoError(kind, std::move(why)));
}

IoError stopped() { return IoError(ErrorKind::Interrupted, "unpacking stopped"); }

// An unset check is not called and means that the work goes on.
bool should_stop(const StopCheck& stop) { return stop && stop(); }

IoError refused(const fs::path& archive_path, std::string_view name, std::string_view why) {
  return IoError(ErrorKind::InvalidData, fmt::format("could not unpack {}", archive_path.string()),
                 IoError(ErrorKind::InvalidData, fmt::format("refusing entry {}: {}", name, why)));
}

/// Removes a tree, read-only folders included; failures are ignored (it is a
/// staging folder of our own).
void remove_quietly(const fs::path& path) { (void)support::fs::remove_tree(path); }

/// Whether `path` is `root` or lies below it (both canonical).
bool is_within(const fs::path& root, const fs::path& path) {
  // Compares whole path parts: below root `/s`, `/s/a` gives `a`, but `/sx` gives `../sx`, which a
  // plain prefix test would let through.
  const fs::path rest = path.lexically_relative(root);
  return !rest.empty() && *rest.begin() != "..";
}

/// Whether some part of `relative` below `root`, the last one included, is
/// a link (or cannot be looked at).
bool passes_a_link(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const auto& part : relative) {
    at /= part;
    struct stat st {};
    // Nothing can lie below a missing part, so the walk ends there with false. Other failures
    // count as a link, since the part could not be judged.
    if (::lstat(at.c_str(), &st) != 0) return errno != ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

/// The first link made by the unpack whose target, resolved on disk through
/// every link the archive made (in whatever order), leads out of `root` or
/// cannot be resolved; none when all stay inside.
std::optional<std::string> link_leading_out(const fs::path& root,
                                            const std::vector<std::pair<fs::path, std::string>>& links) {
  // Example: `a/b/here` pointing to `../..` is the root itself, and `m` pointing to `a/b/here/..`
  // looks fine by counting parts. On disk `m` leads to the root's parent, which shows only here.
  for (const auto& [relative, target] : links) {
    std::error_code ec;
    // The tail of the path may be missing, so a dangling link passes if it would land inside. A
    // circle of links sets `ec` and is reported.
    const fs::path resolved = fs::weakly_canonical(root / relative.parent_path() / target, ec);
    if (ec || !is_within(root, resolved)) return relative.string();
  }
  return std::nullopt;
}

/// The mode an entry is made with: no set-user, set-group or sticky bit, no
/// write for group and others, and a folder always the owner's to enter,
/// read and change (so that it can be emptied and deleted again).
mode_t unpacked_mode(mode_t mode, bool folder) {
  // A file with 04775 becomes 0755 and one with 0664 becomes 0644; a folder with 0555 becomes
  // 0755.
  mode &= 0755;
  if (folder) mode |= 0700;
  return mode;
}

Result copy_data(archive* in, archive* out, const fs::path& archive_path, const fs::path& file, const StopCheck& stop) {
  const void* buffer = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (unsigned blocks = 0;; ++blocks) {
    // Asks before every 64th block (`blocks` 63, 127 and so on), so a large file can be stopped
    // midway without a call for each block.
    if ((blocks & 63U) == 63U && should_stop(stop)) return std::unexpected(stopped());
    const int r = archive_read_data_block(in, &buffer, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    // The reader's warnings are let through, as ARCHIVE_WARN lies above the failure codes; the
    // writer must answer ARCHIVE_OK.
    if (r < ARCHIVE_WARN) return std::unexpected(archive_error(in, archive_path, "read"));
    if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK) {
      return std::unexpected(write_error(out, file));
    }
  }
}

/// The top-level names below `folder`.
std::expected<std::vector<fs::path>, IoError> top_level_entries(const fs::path& folder) {
  // The list is complete before it is returned, so callers can rename entries away without
  // disturbing a running directory scan.
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename());
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not list {}", folder.string())));
  return out;
}

// Looks at the name itself, so a dangling link counts as present.
bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A rename cannot cross file systems, which is why staging folders are made beside the install
// folder.
Result rename_into(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(
        IoError::from_errno(errno, fmt::format("could not move {} to {}", from.string(), to.string())));
  }
  return {};
}

/// The hidden sibling ".<name>.staging-XXXXXX" of an install folder that an
/// unpack fills, held while it exists and removed with everything in it
/// unless it was moved into place. Stale ones beside it go when it is made.
class Staging {
 public:
  static std::expected<Staging, IoError> create(const fs::path& install_folder) {
    const fs::path parent = install_folder.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not create {}", parent.string())));
    // Runs before the new folder is made, so this cleanup cannot meet it.
    remove_stale_staging(parent);
    for (int attempt = 0;; ++attempt) {
      std::string pattern = (parent / fmt::format(".{}.staging-XXXXXX", install_folder.filename().string())).string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(
            IoError::from_errno(errno, fmt::format("could not create a staging folder in {}", parent.string())));
      }
      // Until the lock is taken, another process's cleanup may see the new folder as a leftover
      // and delete it. still_at notices this, and the loop starts again with a fresh name.
      auto held = FolderHold::take(pattern, true);
      if (held && held->still_at(pattern)) return Staging(fs::path(pattern), std::move(*held));
      // Attempts 0 and 1 go round again; the third gives up. If the lock was taken, the folder had
      // vanished from its name; otherwise opening or locking it failed.
      if (attempt == 2) {
        if (held) return std::unexpected(IoError(ErrorKind::NotFound, fmt::format("{} went away", pattern)));
        return std::unexpected(held.error().context(fmt::format("could not hold the staging folder {}", pattern)));
      }
    }
  }
  // Disarms the source, so that only the new object removes the folder.
  Staging(Staging&& other) noexcept
      : path_(std::exchange(other.path_, {})),
        held_(std::move(other.held_)),
        armed_(std::exchange(other.armed_, false)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  Staging& operator=(Staging&&) = delete;
  // The body runs before `held_` is destroyed, so the folder stays locked until its removal has
  // ended.
  ~Staging() {
    if (armed_) remove_quietly(path_);
  }

  [[nodiscard]] const fs::path& path() const { return path_; }
  /// The folder itself became the install folder: nothing to remove.
  void placed() { armed_ = false; }

 private:
  Staging(fs::path path, FolderHold held) : path_(std::move(path)), held_(std::move(held)) {}
  fs::path path_;
  FolderHold held_;
  // True until placed() or a move; while it is true, the destructor deletes `path_`.
  bool armed_ = true;
};

/// Moves everything below `from` into the existing folder `to`: a folder
/// there already takes what is in the one moved, a file or link replaces
/// what is there. A link at a folder's place in `to` is never written
/// through, and a folder is never replaced by a file.
Result merge_into(const fs::path& from, const fs::path& to) {
  // Works through one level and recurses only where both sides have a folder. A folder missing in
  // `to` moves with all it holds in one rename.
  auto entries = top_level_entries(from);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const fs::path& name : *entries) {
    const fs::path source = from / name;
    const fs::path destination = to / name;
    struct stat src {};
    struct stat dst {};
    if (::lstat(source.c_str(), &src) != 0) {
      return std::unexpected(IoError::from_errno(errno, fmt::format("could not read {}", source.string())));
    }
    const bool there = ::lstat(destination.c_str(), &dst) == 0;
    if (S_ISDIR(src.st_mode) && there) {
      if (S_ISLNK(dst.st_mode)) {
        return std::unexpected(IoError(ErrorKind::AlreadyExists,
                                       fmt::format("refusing to write through the link {}", destination.string())));
      }
      if (S_ISDIR(dst.st_mode)) {
        // With `lib` on both sides, `lib/a` is moved into the existing `lib`, and a `lib/b` found
        // only there is kept.
        if (auto merged = merge_into(source, destination); !merged) return merged;
        continue;
      }
      // A rename cannot put a folder over a file, so the file has to go first.
      if (::unlink(destination.c_str()) != 0) {
        return std::unexpected(IoError::from_errno(errno, fmt::format("could not replace {}", destination.string())));
      }
    } else if (there && S_ISDIR(dst.st_mode)) {
      return std::unexpected(IoError(ErrorKind::AlreadyExists, fmt::format("{} is a folder", destination.string())));
    }
    // For a file or link as source, rename replaces a link at the destination itself and does not
    // follow it.
    if (auto moved = rename_into(source, destination); !moved) return moved;
  }
  return {};
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// the new object.
FolderHold::FolderHold(FolderHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHold::~FolderHold() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens first and locks second; if the lock fails, the destructor of `held` closes the descriptor.
// Without `wait`, a lock held elsewhere is an error at once.
std::expected<FolderHold, IoError> FolderHold::take(const fs::path& path, bool wait) {
  FolderHold held;
  // A file or a link under this name makes the open fail. O_CLOEXEC keeps the descriptor, and the
  // lock with it, out of programs started meanwhile.
  held.fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (held.fd_ < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("could not open {}", path.string())));
  if (platform::os::lock_whole_file(held.fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    return std::unexpected(platform::os::lock_error(errno, path));
  }
  return held;
}

// The lock belongs to the opened folder, not to its name, which may since be gone or name another
// folder. Equal device and inode numbers show that it is still the same one. An empty hold gives
// false.
bool FolderHold::still_at(const fs::path& path) const {
  struct stat held {};
  struct stat there {};
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
         held.st_ino == there.st_ino;
}

bool remove_if_unused(const fs::path& path) {
  // Only a folder of this user's own (a shared temporary folder holds
  // other users' too).
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A running unpack keeps its folder locked, so failing to get the lock at once means the folder
  // is in use. The hold then lasts through the removal.
  auto held = FolderHold::take(path, false);
  if (!held || !held->still_at(path)) return false;
  return support::fs::remove_tree(path).has_value();
}

// Rebuilds the name from its plain parts: `./Editor//Unity` becomes `Editor/Unity`. Absolute
// names, and names with no part left, give nothing.
std::optional<fs::path> confined_entry_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    // Steps over the slash; after the last part `at` is size + 1, which ends the loop. For `a/`
    // the final part is empty and is skipped.
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused even in `a/../b`, which seems to stay inside: on disk `a` may be a link, and `..`
    // would then lead elsewhere.
    if (part == "..") return std::nullopt;
    out /= std::string(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Tells names such as `.` and `./` from bad ones, as confined_entry_path gives nothing for either.
// An empty name does not count.
bool names_the_target(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    at = end + 1;
    if (!part.empty() && part != ".") return false;
  }
  return true;
}

// Judges by the text alone: a link `a/b/l` starts at depth 2, so `../../x` is accepted and
// `../../../x` refused. What other links do to the path is left to link_leading_out.
bool link_stays_inside(const fs::path& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  long depth = 0;
  for (const auto& part : link.parent_path()) {
    if (!part.empty() && part != ".") ++depth;
  }
  std::size_t at = 0;
  while (at <= target.size()) {
    const std::size_t end = std::min(target.find('/', at), target.size());
    const std::string_view part = target.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Tested at each step, because a later part can hide the way out: from depth 1, `../../x/y`
      // ends at 1 again but passes through -1.
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

// The target must exist already. On failure, what was written stays there; the callers here pass a
// staging folder, whose destructor clears it.
Result unpack_archive(const fs::path& archive_path, const fs::path& target, const StopCheck& stop) {
  // Links on the way to the target are the user's own; resolving them first
  // leaves the writer's link check (which refuses writing through any link
  // on an entry's way) to the links the archive makes.
  std::error_code ec;
  const fs::path root = fs::canonical(target, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not open {}", target.string())));
  ReadArchive in;
  DiskWriter out;
  if (in.a == nullptr || out.a == nullptr) return std::unexpected(IoError(ErrorKind::Other, "out of memory"));
  archive_read_support_filter_all(in.a);
  archive_read_support_format_tar(in.a);
  archive_read_support_format_gnutar(in.a);
  archive_read_support_format_zip(in.a);
  // ARCHIVE_EXTRACT_PERM applies modes without the umask, so unpacked_mode has to narrow them
  // beforehand. The two SECURE flags make the writer itself refuse paths through links and paths
  // with `..`.
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(in.a, archive_path.c_str(), 1 << 20) != ARCHIVE_OK) {
    return std::unexpected(archive_error(in.a, archive_path, "open"));
  }
  std::vector<std::pair<fs::path, std::string>> links;
  for (;;) {
    if (should_stop(stop)) return std::unexpected(stopped());
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return std::unexpected(archive_error(in.a, archive_path, "read"));

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    auto relative = confined_entry_path(name);
    // Passes over a folder entry like `./`; a name like `../x` also has no `relative` but falls
    // through to the refusal.
    if (!relative && type == AE_IFDIR && hardlink == nullptr && names_the_target(name)) {
      // The target folder itself: it is there already.
      if (archive_read_data_skip(in.a) < ARCHIVE_WARN)
        return std::unexpected(archive_error(in.a, archive_path, "read"));
      continue;
    }
    if (!relative) return std::unexpected(refused(archive_path, name, "its name leaves the target folder"));

    if (hardlink != nullptr) {
      auto linked = confined_entry_path(hardlink);
      if (!linked) return std::unexpected(refused(archive_path, name, "its hard link leaves the target folder"));
      // A hard link to a link is a second link judged from another folder.
      if (passes_a_link(root, *linked)) {
        return std::unexpected(refused(archive_path, name, "its hard link leads to or through a link"));
      }
      // Left relative, the path would be resolved from the process's working directory instead of
      // the target folder.
      archive_entry_set_hardlink(entry, (root / *linked).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(*relative, target)) {
        return std::unexpected(refused(archive_path, name, "its link points outside the target folder"));
      }
      // Kept for link_leading_out, which needs all links on disk.
      links.emplace_back(*relative, target);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected(refused(archive_path, name, "it is not a file, folder or link"));
    }
    const fs::path destination = root / *relative;
    archive_entry_set_pathname(entry, destination.c_str());
    archive_entry_set_perm(entry, unpacked_mode(archive_entry_perm(entry), type == AE_IFDIR));

    if (archive_write_header(out.a, entry) != ARCHIVE_OK) return std::unexpected(write_error(out.a, destination));
    // An unset size means the header did not give it, so only reading can tell whether there is
    // data. A known size of zero skips the copy.
    if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(in.a, out.a, archive_path, destination, stop); !copied) return copied;
    }
    if (archive_write_finish_entry(out.a) != ARCHIVE_OK) return std::unexpected(write_error(out.a, destination));
  }
  // libarchive puts off some folder modes and times until the close, so this can still fail after
  // every entry has succeeded.
  if (archive_write_close(out.a) != ARCHIVE_OK) return std::unexpected(write_error(out.a, root));
  // Each link was judged on its own as it came; together (one leading
  // through another, or made before the link it passes) they may still lead
  // out.
  if (auto out_link = link_leading_out(root, links)) {
    return std::unexpected(refused(archive_path, *out_link, "its link leads out of the target folder through others"));
  }
  return {};
}

// Leaves the install folder alone until everything is staged. The staging folder then either
// becomes the install folder in one rename, or its top entries move in one by one.
Result place_editor(const fs::path& archive_path, const fs::path& install_folder, const StopCheck& stop) {
  if (exists_no_follow(install_folder / "Editor" / "Unity")) {
    return std::unexpected(IoError(ErrorKind::AlreadyExists,
                                   fmt::format("an editor is already installed at {}", install_folder.string())));
  }
  auto made = Staging::create(install_folder);
  if (!made) return std::unexpected(std::move(made.error()));
  Staging& staging = *made;

  if (auto unpacked = unpack_archive(archive_path, staging.path(), stop); !unpacked) return unpacked;
  // The last question about stopping; the moves below are not interrupted by it.
  if (should_stop(stop)) return std::unexpected(stopped());
  // mkdtemp gives mode 0700, and this very folder may become the install folder, which other users
  // should be able to read and enter.
  if (::chmod(staging.path().c_str(), 0755) != 0) {
    return std::unexpected(
        IoError::from_errno(errno, fmt::format("could not set the mode of {}", staging.path().string())));
  }

  // An empty install folder (made by hand, or by a Hub) gives way as a whole.
  std::error_code ec;
  // symlink_status keeps a link to an empty folder from being taken for one. The result of rmdir
  // is ignored because the next test looks at the name again.
  if (fs::is_directory(fs::symlink_status(install_folder)) && fs::is_empty(install_folder, ec) && !ec) {
    (void)::rmdir(install_folder.c_str());
  }
  if (!exists_no_follow(install_folder)) {
    if (auto moved = rename_into(staging.path(), install_folder); !moved) return moved;
    // Called only after the rename has worked; if it fails, the destructor still has to delete the
    // staging folder.
    staging.placed();
    return {};
  }
  if (!fs::is_directory(fs::symlink_status(install_folder))) {
    return std::unexpected(
        IoError(ErrorKind::AlreadyExists, fmt::format("{} exists and is not a folder", install_folder.string())));
  }
  auto entries = top_level_entries(staging.path());
  if (!entries) return std::unexpected(std::move(entries.error()));
  // All names are tested before the first one moves, so a clash found here leaves the install
  // folder's contents as they were.
  for (const fs::path& name : *entries) {
    if (exists_no_follow(install_folder / name)) {
      return std::unexpected(
          IoError(ErrorKind::AlreadyExists, fmt::format("{} is already there", (install_folder / name).string())));
    }
  }
  for (const fs::path& name : *entries) {
    if (auto moved = rename_into(staging.path() / name, install_folder / name); !moved) return moved;
  }
  return {};
}

// Unlike place_editor, this adds to a folder that may be filled already, and files in the archive
// replace those of the same name.
Result place_module(const fs::path& archive_path, const fs::path& install_folder, const StopCheck& stop) {
  std::error_code ec;
  fs::create_directories(install_folder, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not create {}", install_folder.string())));
  auto made = Staging::create(install_folder);
  if (!made) return std::unexpected(std::move(made.error()));
  Staging& staging = *made;
  if (auto unpacked = unpack_archive(archive_path, staging.path(), stop); !unpacked) return unpacked;
  if (should_stop(stop)) return std::unexpected(stopped());
  // The staging folder needs no chmod here: only its contents move, and the folder is deleted on
  // return.
  return merge_into(staging.path(), install_folder);
}

// Goes by the form of the name, so leftovers of other install folders in the same parent are
// candidates too. The owner and lock tests in remove_if_unused decide.
void remove_stale_staging(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t mark = name.rfind(".staging-");
    // In `.Editor.staging-a1B2c3` the mark is at 7 and the size is 22, which is 7 + 15. A longer
    // or shorter ending, or no name before the mark, is passed over.
    if (name.size() < 2 || name.front() != '.' || mark == std::string::npos || mark == 0 ||
        name.size() != mark + std::string_view(".staging-XXXXXX").size()) {
      continue;
    }
    remove_if_unused(it->path());
  }
}

// Copies the download and leaves it in place. The destination gets the new file by a rename at the
// very end, so it does not show a half-written one.
Result place_unity_hub(const fs::path& downloaded, const fs::path& destination) {
  const fs::path folder = destination.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not create {}", folder.string())));

  const int in = ::open(downloaded.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("could not open {}", downloaded.string())));
  std::string pattern = (folder / fmt::format(".{}.temp-XXXXXX", destination.filename().string())).string();
  const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (out < 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(in);
    return std::unexpected(IoError::from_errno(err, fmt::format("could not create a file in {}", folder.string())));
  }
  // mkostemp has by now replaced the X's in `pattern` with the real name.
  const fs::path temporary = pattern;
  // For failures while both descriptors are open. The error number is passed by value, since the
  // calls here may change errno.
  auto fail = [&](int err, std::string what) -> Result {
    ::close(in);
    ::close(out);
    ::unlink(temporary.c_str());
    return std::unexpected(IoError::from_errno(err, std::move(what)));
  };
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) {
      // A signal broke off the call before it read anything, so it is simply repeated.
      if (errno == EINTR) continue;
      return fail(errno, fmt::format("could not read {}", downloaded.string()));
    }
    if (n == 0) break;
    // A write may take less than asked: with `n` 1000 and `w` 600, the next round writes 400 bytes
    // from offset 600.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, block.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno, fmt::format("could not write {}", temporary.string()));
      }
      done += w;
    }
  }
  // mkostemp makes the file with mode 0600; the mode is set before the rename, so the destination
  // is not seen without its execute bits.
  if (::fchmod(out, 0755) != 0) return fail(errno, fmt::format("could not set the mode of {}", temporary.string()));
  // Brings the content to disk before the rename; otherwise a crash could leave the final name on
  // an incomplete file.
  if (::fsync(out) != 0) return fail(errno, fmt::format("could not write {}", temporary.string()));
  ::close(in);
  // A delayed write error can surface here. `fail` no longer fits, as it would close both
  // descriptors a second time.
  if (::close(out) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(IoError::from_errno(err, fmt::format("could not write {}", temporary.string())));
  }
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(
        IoError::from_errno(err, fmt::format("could not move {} to {}", temporary.string(), destination.string())));
  }
  return {};
}

}  // namespace platform::unity_installer
