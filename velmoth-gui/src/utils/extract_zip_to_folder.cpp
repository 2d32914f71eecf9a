#include <orvandel/utils/extract_zip_to_folder.hpp>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/zip/archive.hpp>
#include <support/zip/source.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

namespace orvandel::utils {

namespace fs = std::filesystem;
using records::CommandError;
using support::zip::ZipArchive;

namespace {

constexpr std::size_t copy_buffer_size = 8192;

/// One entry, checked: where it goes below the folder.
struct PlannedEntry {
  std::size_t index = 0;
  fs::path relative;
  bool folder = false;
  /// The stored Unix mode of a regular file; none when the archive holds none.
  std::optional<std::uint32_t> file_mode;
};

std::expected<std::vector<PlannedEntry>, CommandError> plan_entries(const ZipArchive& zip) {
  std::vector<PlannedEntry> plan;
  plan.reserve(zip.entries().size());
  for (const support::zip::ZipEntry& entry : zip.entries()) {
    if (!entry.name) return std::unexpected(CommandError::unrecoverable_message("non-utf8 path in zip"));
    auto components = velmoth_vpm::utils::entry_components(*entry.name);
    if (!components) {
      return std::unexpected(
          CommandError::unrecoverable_message(fmt::format("directory traversal detected in zip: {}", *entry.name)));
    }
    fs::path relative;
    for (const std::string& component : *components) relative /= component;
    std::optional<std::uint32_t> mode = entry.unix_mode();
    if (mode && (*mode & S_IFMT) != S_IFREG) mode.reset();
    plan.push_back({entry.index, std::move(relative), entry.name->ends_with('/'), mode});
  }
  return plan;
}

std::expected<void, CommandError> write_file_entry(const ZipArchive& zip, const velmoth_vpm::io::ProjectRootIo& io,
                                                   const PlannedEntry& entry, const ZipExtractOptions& options) {
  if (auto made = io.create_dir_all(entry.relative.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(made.error()));
  }
  auto reader = zip.open_entry(entry.index);
  if (!reader) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("bad zip entry: {}", reader.error().to_string())));
  }
  auto file = io.create(entry.relative);
  if (!file) return std::unexpected(CommandError::from_error(file.error()));
  std::array<std::byte, copy_buffer_size> buffer{};
  for (;;) {
    auto got = reader->read(buffer);
    if (!got) return std::unexpected(CommandError::from_error(got.error()));
    if (*got == 0) break;
    const std::string_view block(reinterpret_cast<const char*>(buffer.data()), *got);
    if (auto written = file->write_all(block); !written) return std::unexpected(CommandError::from_error(written.error()));
  }
  if (options.apply_owner_modes && entry.file_mode) {
    struct stat st {};
    if (::fstat(file->native_handle(), &st) != 0) {
      return std::unexpected(CommandError::from_error(velmoth_vpm::io::os_error(errno)));
    }
    // The owner's bits as stored, the others as the file was made; set-id
    // and sticky bits never come from an archive.
    const ::mode_t mode = (st.st_mode & 077) | (static_cast<::mode_t>(*entry.file_mode) & S_IRWXU);
    if (::fchmod(file->native_handle(), mode) != 0) {
      return std::unexpected(CommandError::from_error(velmoth_vpm::io::os_error(errno)));
    }
  }
  if (auto closed = file->close(); !closed) return std::unexpected(CommandError::from_error(closed.error()));
  return {};
}

}  // namespace

std::expected<void, CommandError> extract_zip_to_folder(const fs::path& archive, const fs::path& destination,
                                                        const velmoth_vpm::utils::ExtractLimits& limits,
                                                        const ZipExtractOptions& options) {
  auto source = support::zip::RandomAccessSource::open_file(archive);
  if (!source) return std::unexpected(CommandError::from_error(source.error()));
  auto zip = ZipArchive::open(std::move(*source));
  if (!zip) return std::unexpected(CommandError::unrecoverable_message(fmt::format("bad zip: {}", zip.error().to_string())));

  auto plan = plan_entries(*zip);
  if (!plan) return std::unexpected(std::move(plan.error()));
  std::vector<std::size_t> files;
  for (const PlannedEntry& entry : *plan) {
    if (!entry.folder) files.push_back(entry.index);
  }
  if (auto room = velmoth_vpm::utils::check_extract_size(*zip, files, &destination, limits); !room) {
    return std::unexpected(CommandError::from_error(room.error()));
  }

  // Every path goes through the folder-rooted access, which also refuses a
  // link in the folder that leads out of it.
  const velmoth_vpm::io::ProjectRootIo io(destination);
  for (const PlannedEntry& entry : *plan) {
    if (entry.folder) {
      if (auto made = io.create_dir_all(entry.relative); !made) return std::unexpected(CommandError::from_error(made.error()));
      continue;
    }
    if (auto written = write_file_entry(*zip, io, entry, options); !written) return written;
  }
  return {};
}

std::expected<void, records::CommandError> check_archive_caps(const fs::path& archive, const ArchiveCaps& caps) {
  auto opened = support::zip::ZipArchive::open_file(archive);
  if (!opened) return {};
  const auto& entries = opened->entries();
  if (entries.size() > caps.entries)
    return std::unexpected(records::CommandError::unrecoverable_message(std::string(caps.message)));
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    if (entry.uncompressed_size > caps.unpacked_bytes - total) {
      return std::unexpected(records::CommandError::unrecoverable_message(std::string(caps.message)));
    }
    total += entry.uncompressed_size;
  }
  return {};
}

}  // namespace orvandel::utils
