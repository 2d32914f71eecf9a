#include <platform/unity_installer/unity_installer.hpp>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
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

namespace platform::unity_installer {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

using Result = std::expected<void, IoError>;

struct ReadArchive {
  archive* a = archive_read_new();
  ReadArchive() = default;
  ReadArchive(const ReadArchive&) = delete;
  ReadArchive& operator=(const ReadArchive&) = delete;
  ~ReadArchive() { archive_read_free(a); }
};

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

IoError archive_error(archive* a, const fs::path& path, std::string_view doing) {
  const int err = archive_errno(a);
  const ErrorKind kind =
      err > 0 ? support::error::kind_of(std::error_code(err, std::generic_category())) : ErrorKind::InvalidData;
  return IoError(kind, fmt::format("could not {} {}", doing, path.string()), IoError(kind, archive_message(a)));
}

IoError stopped() { return IoError(ErrorKind::Interrupted, "unpacking stopped"); }

bool should_stop(const StopCheck& stop) { return stop && stop(); }

IoError refused(const fs::path& archive_path, std::string_view name, std::string_view why) {
  return IoError(ErrorKind::InvalidData, fmt::format("could not unpack {}", archive_path.string()),
                 IoError(ErrorKind::InvalidData, fmt::format("refusing entry {}: {}", name, why)));
}

/// Removes a tree; failures are ignored (it is a staging folder of our own).
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

Result copy_data(archive* in, archive* out, const fs::path& archive_path, const StopCheck& stop) {
  const void* buffer = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (unsigned blocks = 0;; ++blocks) {
    if ((blocks & 63U) == 63U && should_stop(stop)) return std::unexpected(stopped());
    const int r = archive_read_data_block(in, &buffer, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return std::unexpected(archive_error(in, archive_path, "read"));
    if (archive_write_data_block(out, buffer, size, offset) < ARCHIVE_WARN) {
      return std::unexpected(archive_error(out, archive_path, "unpack"));
    }
  }
}

/// The top-level names below `folder`.
std::expected<std::vector<fs::path>, IoError> top_level_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename());
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not list {}", folder.string())));
  return out;
}

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result rename_into(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(
        IoError::from_errno(errno, fmt::format("could not move {} to {}", from.string(), to.string())));
  }
  return {};
}

}  // namespace

std::optional<fs::path> confined_entry_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    out /= std::string(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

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
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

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
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(in.a, archive_path.c_str(), 1 << 20) != ARCHIVE_OK) {
    return std::unexpected(archive_error(in.a, archive_path, "open"));
  }
  for (;;) {
    if (should_stop(stop)) return std::unexpected(stopped());
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return std::unexpected(archive_error(in.a, archive_path, "read"));

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    auto relative = confined_entry_path(name);
    if (!relative) return std::unexpected(refused(archive_path, name, "its name leaves the target folder"));

    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink != nullptr) {
      auto linked = confined_entry_path(hardlink);
      if (!linked) return std::unexpected(refused(archive_path, name, "its hard link leaves the target folder"));
      archive_entry_set_hardlink(entry, (root / *linked).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(*relative, target)) {
        return std::unexpected(refused(archive_path, name, "its link points outside the target folder"));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected(refused(archive_path, name, "it is not a file, folder or link"));
    }
    archive_entry_set_pathname(entry, (root / *relative).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    if (archive_write_header(out.a, entry) < ARCHIVE_WARN) {
      return std::unexpected(archive_error(out.a, archive_path, "unpack"));
    }
    if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(in.a, out.a, archive_path, stop); !copied) return copied;
    }
    if (archive_write_finish_entry(out.a) < ARCHIVE_WARN) {
      return std::unexpected(archive_error(out.a, archive_path, "unpack"));
    }
  }
  if (archive_write_close(out.a) < ARCHIVE_WARN) return std::unexpected(archive_error(out.a, archive_path, "unpack"));
  return {};
}

Result place_editor(const fs::path& archive_path, const fs::path& install_folder, const StopCheck& stop) {
  if (exists_no_follow(install_folder / "Editor" / "Unity")) {
    return std::unexpected(IoError(ErrorKind::AlreadyExists,
                                   fmt::format("an editor is already installed at {}", install_folder.string())));
  }
  const fs::path parent = install_folder.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not create {}", parent.string())));

  std::string pattern = (parent / fmt::format(".{}.staging-XXXXXX", install_folder.filename().string())).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(
        IoError::from_errno(errno, fmt::format("could not create a staging folder in {}", parent.string())));
  }
  const fs::path staging = pattern;
  struct Cleanup {
    fs::path path;
    bool armed = true;
    ~Cleanup() {
      if (armed) remove_quietly(path);
    }
  } cleanup{staging};

  if (auto unpacked = unpack_archive(archive_path, staging, stop); !unpacked) return unpacked;
  if (should_stop(stop)) return std::unexpected(stopped());
  if (::chmod(staging.c_str(), 0755) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("could not set the mode of {}", staging.string())));
  }

  // An empty install folder (made by hand, or by a Hub) gives way as a whole.
  if (fs::is_directory(fs::symlink_status(install_folder)) && fs::is_empty(install_folder, ec) && !ec) {
    (void)::rmdir(install_folder.c_str());
  }
  if (!exists_no_follow(install_folder)) {
    if (auto moved = rename_into(staging, install_folder); !moved) return moved;
    cleanup.armed = false;
    return {};
  }
  if (!fs::is_directory(fs::symlink_status(install_folder))) {
    return std::unexpected(
        IoError(ErrorKind::AlreadyExists, fmt::format("{} exists and is not a folder", install_folder.string())));
  }
  auto entries = top_level_entries(staging);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const fs::path& name : *entries) {
    if (exists_no_follow(install_folder / name)) {
      return std::unexpected(
          IoError(ErrorKind::AlreadyExists, fmt::format("{} is already there", (install_folder / name).string())));
    }
  }
  for (const fs::path& name : *entries) {
    if (auto moved = rename_into(staging / name, install_folder / name); !moved) return moved;
  }
  return {};
}

Result place_module(const fs::path& archive_path, const fs::path& install_folder, const StopCheck& stop) {
  std::error_code ec;
  fs::create_directories(install_folder, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not create {}", install_folder.string())));
  return unpack_archive(archive_path, install_folder, stop);
}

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
    const int err = errno;
    ::close(in);
    return std::unexpected(IoError::from_errno(err, fmt::format("could not create a file in {}", folder.string())));
  }
  const fs::path temporary = pattern;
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
      if (errno == EINTR) continue;
      return fail(errno, fmt::format("could not read {}", downloaded.string()));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, block.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno, fmt::format("could not write {}", temporary.string()));
      }
      done += w;
    }
  }
  if (::fchmod(out, 0755) != 0) return fail(errno, fmt::format("could not set the mode of {}", temporary.string()));
  if (::fsync(out) != 0) return fail(errno, fmt::format("could not write {}", temporary.string()));
  ::close(in);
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
