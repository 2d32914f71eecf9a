/*
 * Decides where collection backups live and what they are called, clears away temporary entries
 * left there, and lists a collection's archives. The writer and the listing both build the file
 * name's stem with `sanitize_backup_name`, so a change to it hides existing archives unless the
 * listing also looks for the old form. The sweeps recognise leftovers purely by strict name
 * patterns, which must stay in step with the names given when the entries are made. Removal is
 * then left to helpers that spare whatever is still held.
 */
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

#include <platform/unity_installer/unity_installer.hpp>
#include <support/crypto/digest.hpp>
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

// A link whose target is gone counts as missing, as does anything `stat` fails on.
bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Letters and numerals of any script stay, such as "é" or "½". A separator such as "/" or ":" does
// not, so the result is always one path component.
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

// Valid sequences are copied unchanged and each invalid one becomes U+FFFD, written below as its
// three UTF-8 bytes. The text of a path with invalid bytes therefore no longer leads back to the
// file.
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

// The current folder wins whenever it exists, and an old one beside it is left alone, not merged.
// Otherwise the old one is renamed. The current path is answered even when that fails or neither
// exists; nothing is created here.
fs::path backups_dir_in(const fs::path& environment_folder) {
  const fs::path current = environment_folder / std::string(backups_folder_name);
  if (exists_following_links(current)) return current;
  const fs::path old = environment_folder / std::string(old_backups_folder_name);
  if (exists_following_links(old) && ::rename(old.c_str(), current.c_str()) != 0) {
    // Copied at once, because later calls may overwrite `errno`.
    const int err = errno;
    support::log::warn(collections_target,
                       R"(Couldn't migrate old "Collection Backups" folder to "CollectionBackups": {} (os error {}))",
                       std::strerror(err), err);
  }
  return current;
}

// Answers an empty path when the environment folder cannot be told.
fs::path backups_dir() {
  auto folder = utils::environment_folder();
  if (!folder) return {};
  return backups_dir_in(*folder);
}

namespace {

/// The name's characters as backup names keep them, whole characters only,
/// at most `limit` bytes; whether all of them fit.
std::pair<std::string, bool> backup_name_within(std::string_view trimmed, std::size_t limit) {
  std::string out;
  out.reserve(std::min(trimmed.size(), limit));
  for (std::size_t i = 0; i < trimmed.size();) {
    const text::Utf8Char c = text::decode_utf8(trimmed, i);
    // A refused character or invalid sequence becomes a single "_", so "A/B" gives "A_B". The
    // limit counts the bytes written, not those read.
    const std::string_view kept = c.valid && kept_in_backup_name(c.code) ? trimmed.substr(i, c.length) : "_";
    // Tested before appending, so no character is split: with a limit of 4, "añño" stops at "añ"
    // (3 bytes), as the next "ñ" would make 5.
    if (out.size() + kept.size() > limit) return {std::move(out), false};
    out.append(kept);
    i += c.length;
  }
  return {std::move(out), true};
}

}  // namespace

// A name that fits is used as it is after replacement; a longer one is cut and marked with "~" and
// the first digits of its hash. "~" is itself replaced in names, so it appears only as this mark.
std::string sanitize_backup_name(std::string_view name) {
  const std::string_view trimmed = text::trim_white_space(name);
  auto [whole, fits] = backup_name_within(trimmed, max_backup_name_bytes);
  if (!fits) {
    // Two names that share their first bytes must not share their backups.
    const std::string digest =
        support::crypto::to_hex(support::crypto::digest_of(support::crypto::DigestAlgorithm::Sha256, trimmed));
    // Cut again, shorter by one byte for "~" and by the hash digits, so that the joined name still
    // keeps within the limit.
    auto [cut, unused] = backup_name_within(trimmed, max_backup_name_bytes - 1 - cut_name_hash_digits);
    return fmt::format("{}~{}", cut, std::string_view(digest).substr(0, cut_name_hash_digits));
  }
  // Reached with nothing left only when the name was blank; "///" gives "___" and not this
  // fallback.
  if (text::trim_white_space(whole).empty()) return "Collection";
  return whole;
}

// None when the name fits, as both forms are then the same and a second search would find nothing
// new.
std::optional<std::string> legacy_cut_backup_name(std::string_view name) {
  auto [cut, fits] = backup_name_within(text::trim_white_space(name), max_backup_name_bytes);
  if (fits) return std::nullopt;
  return std::move(cut);
}

namespace {

constexpr std::size_t uuid_digits = 32;

// Lower-case hex without dashes only; any other spelling is not taken for a temporary name.
bool is_uuid_text(std::string_view text) {
  return text.size() == uuid_digits &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// ".{name}.part-{32 hex digits}": a backup's archive while it is written.
bool is_backup_part_name(std::string_view name) {
  constexpr std::string_view mark = ".part-";
  // The shortest match is 40 bytes: the dot, one character of name, 6 for the mark and 32 digits.
  // This also keeps the subtractions below from wrapping.
  if (name.size() < 2 + mark.size() + uuid_digits || name.front() != '.') return false;
  // Measured from the end, since the collection's own name may contain ".part-" as well.
  return is_uuid_text(name.substr(name.size() - uuid_digits)) &&
         name.substr(name.size() - uuid_digits - mark.size(), mark.size()) == mark;
}

/// "{prefix}{32 hex digits}{suffix}".
bool is_marked_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The exact length keeps prefix, digits and suffix from overlapping: ".index-" and ".json" need
  // 7 + 32 + 5 = 44 bytes.
  if (name.size() != prefix.size() + uuid_digits + suffix.size()) return false;
  return name.starts_with(prefix) && name.ends_with(suffix) && is_uuid_text(name.substr(prefix.size(), uuid_digits));
}

}  // namespace

bool is_restore_folder_name(std::string_view name) { return is_marked_name(name, ".restore-", ""); }

// Kept apart from ".restore-" names, which `sweep_backup_leftovers` removes; it leaves these to
// `remove_unheld_restoring_folders`.
bool is_restoring_folder_name(std::string_view name) { return is_marked_name(name, ".restoring-", ""); }

void sweep_backup_leftovers(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  // `increment(ec)` ends the walk on an error where `++` would throw. Matches are gathered first
  // and removed afterwards, so the folder does not change while it is being read.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_marked_name(name, ".index-", ".json") || is_backup_part_name(name)) {
      files.push_back(it->path());
    } else if (is_restore_folder_name(name)) {
      folders.push_back(it->path());
    }
  }
  // Only what no running backup or restore (of any copy) holds, and only
  // plain files and folders of this user's own.
  for (const fs::path& path : files) (void)compressor::remove_file_if_unheld(path);
  // The result is ignored: what cannot be removed now stays for a later sweep.
  for (const fs::path& path : folders) (void)platform::unity_installer::remove_if_unused(path);
}

void remove_unheld_restoring_folders(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_restoring_folder_name(it->path().filename().string())) found.push_back(it->path());
  }
  for (const fs::path& path : found) (void)platform::unity_installer::remove_if_unused(path);
}

// Narrower than `sweep_backup_leftovers`: index files and restore folders are left where they are.
void remove_stale_backup_parts(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_backup_part_name(it->path().filename().string())) found.push_back(it->path());
  }
  for (const fs::path& path : found) (void)compressor::remove_file_if_unheld(path);
}

// With "Avatar" and "Avatar (2)" present the answer is "Avatar (3)"; after "(999)" there is none.
// `lstat` makes a broken link count as taken. The name is not reserved, so another program can
// take it before the caller does.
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

// Asking for the folder can also rename the old one, through `backups_dir`.
std::string collections_backup_dir_get() { return backup_path_text(backups_dir()); }

std::expected<support::json::Value, CommandError> collections_list_backups(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking, std::string_view id) {
  LoadedCollections loaded = load_collections(io);
  const Collection* found = find_collection(loaded.collections, id);
  if (!found) return std::unexpected(CommandError::unrecoverable_message("collection not found"));
  const std::string folder = backup_path_text(backups_dir());
  const std::string name = sanitize_backup_name(found->name);
  // Backups made before cut names carried their hash keep the plain cut.
  const std::optional<std::string> older = legacy_cut_backup_name(found->name);
  using Listing = std::expected<std::vector<records::BackupFileInfo>, CommandError>;
  // The folder is read on the pool while this call waits in `join`. The names are copied into the
  // task, so it refers to nothing of this frame.
  auto joined = blocking
                    .spawn([folder, name, older]() -> Listing {
                      auto listed = utils::list_backup_zips(folder, name, utils::BackupNameRule::StampOnly);
                      // Most of the work ends here for a name that was never cut: one search is
                      // enough.
                      if (!listed || !older) return listed;
                      auto before = utils::list_backup_zips(folder, *older, utils::BackupNameRule::StampOnly);
                      if (!before) return before;
                      listed->insert(listed->end(), before->begin(), before->end());
                      // Appending breaks the order, so the joined list is sorted with the latest
                      // `created_at` first. Being stable, it keeps archives under the hashed name
                      // ahead of older-style ones with an equal time.
                      std::ranges::stable_sort(*listed, std::ranges::greater{}, &records::BackupFileInfo::created_at);
                      return listed;
                    })
                    .join();
  // Two layers of failure: the outer result tells whether the task ran to its end, the inner one
  // whether the folder could be listed.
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
