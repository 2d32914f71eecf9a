#pragma once
// Builds tar (plain, gzip or xz) archives entry by entry with libarchive, for
// tests of code that unpacks them: files, folders, links and hard links with
// any names, those that a careful tool would refuse included. Programs that
// include this link libarchive (the platform library brings it).

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace support::testing {

struct ArchiveEntry {
  enum class Kind { File, Folder, Link, HardLink };
  Kind kind = Kind::File;
  std::string name;
  /// The file's bytes, or the target of a link or hard link.
  std::string data;
  int mode = 0644;

  static ArchiveEntry file(std::string name, std::string bytes, int mode = 0644) {
    return {Kind::File, std::move(name), std::move(bytes), mode};
  }
  static ArchiveEntry folder(std::string name, int mode = 0755) { return {Kind::Folder, std::move(name), {}, mode}; }
  static ArchiveEntry link(std::string name, std::string target) {
    return {Kind::Link, std::move(name), std::move(target), 0777};
  }
  static ArchiveEntry hard_link(std::string name, std::string target) {
    return {Kind::HardLink, std::move(name), std::move(target), 0644};
  }
};

enum class ArchiveCompression { None, Gzip, Xz };

/// Writes the entries in order; aborts on any failure (a broken fixture).
inline void write_archive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                          ArchiveCompression compression = ArchiveCompression::None, int xz_level = 1) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (compression == ArchiveCompression::Gzip) archive_write_add_filter_gzip(a);
  if (compression == ArchiveCompression::Xz) {
    archive_write_add_filter_xz(a);
    const std::string level = std::to_string(xz_level);
    archive_write_set_filter_option(a, "xz", "compression-level", level.c_str());
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) std::abort();
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    archive_entry_set_mtime(entry, 1'700'000'000, 0);
    switch (e.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case ArchiveEntry::Kind::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Kind::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case ArchiveEntry::Kind::HardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) std::abort();
    if (e.kind == ArchiveEntry::Kind::File && !e.data.empty()) {
      if (archive_write_data(a, e.data.data(), e.data.size()) < 0) std::abort();
    }
    archive_entry_free(entry);
  }
  if (archive_write_close(a) != ARCHIVE_OK) std::abort();
  archive_write_free(a);
}

}  // namespace support::testing
