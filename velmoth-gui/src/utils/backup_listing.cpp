#include <orvandel/utils/backup_listing.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/utf8.hpp>

namespace orvandel::utils {

namespace {

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string listing_lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const support::text::Utf8Scan scan = support::text::scan_utf8(bytes, i);
    if (scan.valid) {
      out.append(bytes.substr(i, scan.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += scan.length;
  }
  return out;
}

bool name_matches(std::string_view name, std::string_view prefix, BackupNameRule rule) {
  if (!name.starts_with(prefix) || name.size() < 4 || !name.ends_with(".zip")) return false;
  if (rule == BackupNameRule::AnySuffix) return true;
  const std::string_view rest = name.substr(prefix.size());
  if (rest.size() < 19 + 4 || !is_backup_stamp(rest.substr(0, 19))) return false;
  if (rest.size() == 19 + 4) return true;
  if (rule != BackupNameRule::StampOrNumbered || rest[19] != '-') return false;
  const std::string_view number = rest.substr(20, rest.size() - 20 - 4);
  return !number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t listing_millis(const struct timespec& t) {
  const auto time =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  return records::millis_since_epoch(time);
}

}  // namespace

bool is_backup_stamp(std::string_view text) {
  constexpr std::string_view pattern = "0000-00-00T00-00-00";
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '0' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

std::expected<std::vector<records::BackupFileInfo>, records::CommandError> list_backup_zips(const std::string& folder,
                                                                                            std::string_view name,
                                                                                            BackupNameRule rule) {
  std::vector<records::BackupFileInfo> out;
  struct stat folder_stat {};
  if (::stat(folder.c_str(), &folder_stat) != 0) return out;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) {
    const int err = errno;
    return std::unexpected(records::CommandError::unrecoverable_message(
        fmt::format("list backups: reading {}: {} (os error {})", folder, std::strerror(err), err)));
  }
  const std::string prefix = fmt::format("{}-", name);
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::string file_name = listing_lossy_text(raw);
    if (!name_matches(file_name, prefix, rule)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    records::BackupFileInfo info;
    info.path = base + file_name;
    info.file_name = std::move(file_name);
    info.bytes = static_cast<std::uint64_t>(st.st_size);
    info.created_at = listing_millis(st.st_mtim);
    out.push_back(std::move(info));
  }
  std::stable_sort(out.begin(), out.end(), [](const records::BackupFileInfo& a, const records::BackupFileInfo& b) {
    return a.created_at > b.created_at;
  });
  return out;
}

}  // namespace orvandel::utils
