#pragma once
// Records that cross the command bridge in the same form for commands of
// several areas.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <support/json/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/text/debug.hpp>
#include <support/url/url.hpp>

namespace orvandel::records {

/// The progress of an operation over many items: {"total", "proceed",
/// "last_proceed"}. `Count` is 64-bit for copies and backups, 32-bit for
/// applying package changes.
template <class Count>
struct FileProgress {
  Count total = 0;
  Count proceed = 0;
  std::string last_proceed;

  [[nodiscard]] support::json::Value to_json() const {
    support::json::Object o;
    o.insert("total", support::json::Value(total));
    o.insert("proceed", support::json::Value(proceed));
    o.insert("last_proceed", support::json::Value(last_proceed));
    return support::json::Value(std::move(o));
  }
};

using FileProgress32 = FileProgress<std::uint32_t>;
using FileProgress64 = FileProgress<std::uint64_t>;

/// The progress of downloading the program's update:
/// {"type":"DownloadProgress","received":n,"total":n|null} or {"type":"DownloadComplete"}.
struct UpdateDownloadEvent {
  struct DownloadProgress {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
  };
  struct DownloadComplete {};
  std::variant<DownloadProgress, DownloadComplete> event;

  [[nodiscard]] support::json::Value to_json() const;
};

/// A repository as the interface hands it over: its URL and the headers to
/// send with every request for it.
struct GuiRepositoryDescriptor {
  support::url::Url url;
  /// Header name to value, in insertion order.
  std::vector<std::pair<std::string, std::string>> headers;

  /// {"url": the normalised URL text, "headers": {name: value, ...}}.
  [[nodiscard]] support::json::Value to_json() const;
  /// An object with "url" and "headers" (other keys ignored), or a list of
  /// exactly those two items; "url" must parse as an absolute URL (the URL
  /// parser's message otherwise), "headers" must map names to texts.
  [[nodiscard]] static support::json::Result<GuiRepositoryDescriptor> deserialize(const support::json::Value& value);
  /// A JSON array of descriptors; the first bad element fails the whole list.
  [[nodiscard]] static support::json::Result<std::vector<GuiRepositoryDescriptor>> deserialize_list(const support::json::Value& value);
};

/// 'GuiRepositoryDescriptor { url: "https://host/path", headers: {"Authorization": <redacted>} }':
/// the address without user name, password, query and fragment, and the
/// header names only, since links and settings carry credentials there.
void debug_fmt(support::text::DebugWriter& w, const GuiRepositoryDescriptor& descriptor);

/// A backup archive of a backup folder:
/// {"file_name", "path", "bytes", "created_at" (ms since 1970, 0 at or before it)}.
struct BackupFileInfo {
  std::string file_name;
  std::string path;
  std::uint64_t bytes = 0;
  std::int64_t created_at = 0;

  /// The record of the archive at `path` from its size and modification time.
  static std::optional<BackupFileInfo> of_file(const std::filesystem::path& path);
  [[nodiscard]] support::json::Value to_json() const;
};

/// Milliseconds since 1970-01-01 00:00 UTC; 0 for a time at or before it.
std::int64_t millis_since_epoch(std::chrono::system_clock::time_point time);

/// The result of letting the user pick a folder: {"type":"NoFolderSelected"},
/// {"type":"InvalidSelection"} or {"type":"Successful","new_path":"..."}.
struct PickDirectoryResult {
  struct NoFolderSelected {};
  struct InvalidSelection {};
  struct Successful {
    std::string new_path;
  };
  std::variant<NoFolderSelected, InvalidSelection, Successful> result;

  [[nodiscard]] support::json::Value to_json() const;
};

/// A list of [id, version] pairs, each exactly two texts.
[[nodiscard]] support::json::Result<std::vector<std::pair<std::string, std::string>>> read_id_version_pairs(
    const support::json::Value& value);

}  // namespace orvandel::records
