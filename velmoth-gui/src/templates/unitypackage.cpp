#include <orvandel/templates/unitypackage.hpp>

#include <fcntl.h>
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
  /// The `asset.meta` bytes; empty: not seen (a zero-byte one counts as missing).
  std::string meta;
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

std::expected<int, IoError> create_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("creating {}", path.string())));
  return fd;
}

std::expected<void, IoError> close_file(int fd, const fs::path& path) {
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("writing {}", path.string())));
  }
  return {};
}

/// Streams the current entry's data into a new file at `path`.
std::expected<void, IoError> stage_asset(support::tar::TarReader& tar, const fs::path& path) {
  auto fd = create_file(path);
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

std::expected<void, IoError> write_file(const fs::path& path, std::string_view bytes) {
  auto fd = create_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (auto written = write_all(*fd, std::as_bytes(std::span(bytes.data(), bytes.size())), path); !written) {
    ::close(*fd);
    return written;
  }
  return close_file(*fd, path);
}

/// Where a pathname lands below the project: "\" separates folders as "/" does.
fs::path destination_of(const fs::path& project, std::string_view pathname) {
  fs::path out = project;
  for_each_piece(pathname, [&](std::string_view piece) { out /= piece; });
  return out;
}

/// Phase one: reads every entry to the end marker, staging asset contents.
struct ReadPackage {
  std::unordered_map<std::string, UnityPackageAsset> records;
  std::unordered_set<std::string> skipped;
};

std::expected<ReadPackage, IoError> read_package(support::tar::BufferedReader& input,
                                                 const std::optional<fs::path>& staging_folder) {
  support::tar::GzipReader gzip(input);
  support::tar::TarReader tar(gzip.as_source());
  ReadPackage package;
  for (;;) {
    auto next = tar.next();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    const support::tar::TarEntry& entry = **next;
    const auto asset_entry = classify(entry.path);
    if (!asset_entry) continue;
    const std::string id(asset_entry->id);
    UnityPackageAsset& record = package.records[id];
    switch (asset_entry->kind) {
      case EntryKind::Meta: {
        if (!record.meta.empty()) return std::unexpected(invalid(fmt::format("duplicate asset.meta for {}", id)));
        if (entry.size > max_asset_meta_bytes) {
          return std::unexpected(invalid(fmt::format("oversized asset.meta for {}", id)));
        }
        auto meta = read_entry_text(tar, entry.size);
        if (!meta) return std::unexpected(std::move(meta.error()));
        record.meta = std::move(*meta);
        break;
      }
      case EntryKind::Pathname: {
        if (!record.pathname.empty()) return std::unexpected(invalid(fmt::format("duplicate pathname for {}", id)));
        if (entry.size > max_pathname_bytes) {
          return std::unexpected(invalid(fmt::format("oversized pathname for {}", id)));
        }
        auto text = read_entry_text(tar, entry.size);
        if (!text) return std::unexpected(std::move(text.error()));
        auto checked = check_pathname(id, *text);
        if (!checked) return std::unexpected(std::move(checked.error()));
        if (*checked) {
          record.pathname = std::move(**checked);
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
          if (auto staged = stage_asset(tar, *staging_folder / id); !staged) return std::unexpected(staged.error());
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

std::expected<Paths, IoError> extract_now(const std::optional<fs::path>& project_path,
                                          const std::optional<fs::path>& staging_folder,
                                          support::tar::BufferedReader& reader,
                                          const std::optional<AssetSelection>& selection) {
  auto package = read_package(reader, staging_folder);
  if (!package) return std::unexpected(std::move(package.error()));
  auto& records = package->records;
  const auto taken = [&](const std::string& id) { return !package->skipped.contains(id); };

  // Phase two: every asset that is not passed over is whole.
  for (const auto& [id, record] : records) {
    if (!taken(id)) continue;
    if (record.pathname.empty()) return std::unexpected(invalid(fmt::format("no pathname for {}", id)));
    if (record.meta.empty()) {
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

  // Phase three: writing.
  const bool writing = project_path && staging_folder;
  std::unordered_set<std::string> made_folders;
  const auto make_folder = [&](const fs::path& folder) -> std::expected<void, IoError> {
    if (made_folders.contains(folder.native())) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("creating folder {}", folder.string())));
    made_folders.insert(folder.native());
    return {};
  };
  Paths listed;
  for (const auto& [id, record] : records) {
    if (!taken(id)) continue;
    if (selection) {
      const bool chosen = record.has_asset ? selection->contains(record.pathname)
                                           : selected_folders.contains(record.pathname);
      if (!chosen) continue;
    }
    if (record.has_asset) listed.push_back(record.pathname);
    if (!writing) continue;
    const fs::path destination = destination_of(*project_path, record.pathname);
    const fs::path meta_path = destination.native() + ".meta";
    if (record.has_asset) {
      if (auto made = make_folder(destination.parent_path()); !made) return std::unexpected(made.error());
      if (auto meta = write_file(meta_path, record.meta); !meta) return std::unexpected(meta.error());
      const fs::path staged = *staging_folder / id;
      if (::rename(staged.c_str(), destination.c_str()) != 0) {
        return std::unexpected(
            IoError::from_errno(errno, fmt::format("moving {} to {}", staged.string(), destination.string())));
      }
    } else {
      if (auto made = make_folder(destination); !made) return std::unexpected(made.error());
      if (auto meta = write_file(meta_path, record.meta); !meta) return std::unexpected(meta.error());
    }
  }
  return listed;
}

std::expected<fs::path, IoError> make_staging_folder(const fs::path& project_path, const StagingHooks& hooks) {
  const fs::path library = project_path / "Library";
  // A failure here shows in the next step.
  ::mkdir(library.c_str(), 0777);
  for (;;) {
    const std::string id = hooks.draw_id ? hooks.draw_id() : velmoth_vpm::environment::new_uuid_v4_simple();
    fs::path folder = library / fmt::format(".temp-dir.{}", id);
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno, fmt::format("creating staging folder {}", folder.string())));
    }
  }
}

std::expected<void, IoError> remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("removing {}", folder.string())));
  return {};
}

}  // namespace

std::expected<Paths, IoError> extract_unitypackage(support::tasks::Pool& blocking,
                                                   const std::optional<fs::path>& project_path,
                                                   const std::optional<fs::path>& staging_folder,
                                                   support::tar::BufferedReader& reader,
                                                   const std::optional<AssetSelection>& selection) {
  return support::tasks::run_blocking(
      blocking, [&] { return extract_now(project_path, staging_folder, reader, selection); });
}

std::expected<Paths, IoError> import_unitypackages(support::tasks::Pool& blocking, const fs::path& project_path,
                                                   support::tar::BufferedReader& reader,
                                                   const std::optional<AssetSelection>& selection,
                                                   const StagingHooks& hooks) {
  auto staging = support::tasks::run_blocking(blocking, [&] { return make_staging_folder(project_path, hooks); });
  if (!staging) return std::unexpected(std::move(staging.error()));
  auto extracted = extract_unitypackage(blocking, project_path, *staging, reader, selection);
  auto removed = support::tasks::run_blocking(blocking, [&] {
    return hooks.remove_folder ? hooks.remove_folder(*staging) : remove_folder(*staging);
  });
  if (!extracted) return extracted;
  if (!removed) {
    support::log::warn(unitypackage_target, "failed to remove staging folder {}: {}", staging->string(), removed.error());
  }
  return extracted;
}

}  // namespace orvandel::templates
