#include <orvandel/commands/collections/backups.hpp>

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/compressor/compressor.hpp>
#include <orvandel/records/records.hpp>
#include <orvandel/utils/backup_listing.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::collections {

namespace fs = std::filesystem;
namespace text = support::text;

namespace {

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool kept_in_backup_name(char32_t c) {
  switch (c) {
    case U' ':
    case U'-':
    case U'_':
    case U'.':
    case U'(':
    case U')': return true;
    default: break;
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string backup_path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const text::Utf8Scan scan = text::scan_utf8(bytes, i);
    if (scan.valid) {
      out.append(bytes, i, scan.length);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += scan.length;
  }
  return out;
}

fs::path backups_dir_in(const fs::path& environment_folder) {
  const fs::path current = environment_folder / std::string(backups_folder_name);
  if (exists_following_links(current)) return current;
  const fs::path old = environment_folder / std::string(old_backups_folder_name);
  if (exists_following_links(old) && ::rename(old.c_str(), current.c_str()) != 0) {
    const int err = errno;
    support::log::warn(collections_target,
                       R"(Couldn't migrate old "Collection Backups" folder to "CollectionBackups": {} (os error {}))",
                       std::strerror(err), err);
  }
  return current;
}

fs::path backups_dir() {
  auto folder = utils::environment_folder();
  if (!folder) return {};
  return backups_dir_in(*folder);
}

std::string sanitize_backup_name(std::string_view name) {
  const std::string_view trimmed = text::trim_white_space(name);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const text::Utf8Char c = text::decode_utf8(trimmed, i);
    const std::string_view kept = c.valid && kept_in_backup_name(c.code) ? trimmed.substr(i, c.length) : "_";
    // Whole characters only, as many as fit.
    if (out.size() + kept.size() > max_backup_name_bytes) break;
    out.append(kept);
    i += c.length;
  }
  if (text::trim_white_space(out).empty()) return "Collection";
  return out;
}

void sweep_backup_leftovers(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool index = name.starts_with(".index-") && name.ends_with(".json");
    const bool part = name.starts_with('.') && name.find(".part-") != std::string::npos;
    if (index || part || name.starts_with(".restore-")) leftovers.push_back(it->path());
  }
  for (const fs::path& path : leftovers) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (void)velmoth_vpm::io::remove_dir_all(path);
    } else {
      (void)::unlink(path.c_str());
    }
  }
}

void remove_stale_backup_parts(const fs::path& folder) {
  constexpr std::string_view mark = ".part-";
  constexpr std::size_t uuid_digits = 32;
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 2 + mark.size() + uuid_digits || name.front() != '.') continue;
    const std::string_view uuid = std::string_view(name).substr(name.size() - uuid_digits);
    const bool hex = std::ranges::all_of(uuid, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (hex && std::string_view(name).substr(name.size() - uuid_digits - mark.size(), mark.size()) == mark) {
      found.push_back(it->path());
    }
  }
  for (const fs::path& path : found) (void)compressor::remove_file_if_unheld(path);
}

std::optional<fs::path> free_folder_name(const fs::path& folder, std::string_view name) {
  struct stat st {};
  fs::path candidate = folder / std::string(name);
  if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  for (int k = 2; k <= 999; ++k) {
    candidate = folder / fmt::format("{} ({})", name, k);
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
  return std::nullopt;
}

std::string collections_backup_dir_get() { return backup_path_text(backups_dir()); }

std::expected<support::json::Value, CommandError> collections_list_backups(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking, std::string_view id) {
  LoadedCollections loaded = load_collections(io);
  const Collection* found = find_collection(loaded.collections, id);
  if (!found) return std::unexpected(CommandError::unrecoverable_message("collection not found"));
  const std::string folder = backup_path_text(backups_dir());
  const std::string name = sanitize_backup_name(found->name);
  auto joined =
      blocking.spawn([folder, name] { return utils::list_backup_zips(folder, name, utils::BackupNameRule::StampOnly); })
          .join();
  if (!joined) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("list backups: task join error: {}", joined.error().to_string())));
  }
  if (!*joined) return std::unexpected(std::move(*joined).error());
  support::json::Array out;
  for (const records::BackupFileInfo& info : **joined) out.push_back(info.to_json());
  return support::json::Value(std::move(out));
}

}  // namespace orvandel::commands::collections
