#pragma once
// The embedded interface: URL path -> one Brotli stream, fixed when the
// program is built, with the script hash sources the page policy needs.
// Each stream is decompressed once, at its first use, and its bytes are kept
// for the rest of the run; start-up decompresses what the page loads first
// (`decompress_page_files`) on a thread of its own, so that no request of the
// first page waits for a decoder on the thread that serves it.
//
//   auto served = serve_asset(table, "/projects/manage/");  // the page document
//   served.content_type == "text/html"; served.headers holds the policy

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvandel::context {

inline constexpr std::string_view assets_target = "orvandel::context::assets";

/// One stored file as the generated table lists it.
struct AssetRecord {
  std::string_view key;
  std::string_view compressed;
};

class AssetTable {
 public:
  AssetTable() = default;
  /// `owner` keeps the bytes the views point into alive (none for the
  /// table built into the program, whose bytes are static).
  AssetTable(std::vector<AssetRecord> records, std::vector<std::string_view> script_hashes,
             std::map<std::string, std::vector<std::string_view>, std::less<>> page_hashes,
             std::shared_ptr<const void> owner = nullptr);

  /// The plain bytes under `key`, or none (also for a damaged stream).
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
  /// Decompresses the page documents, scripts and style sheets that are not
  /// yet; copies of the table share what is decompressed.
  void decompress_page_files() const;
  [[nodiscard]] bool contains(std::string_view key) const;
  /// The script hash list followed by the page hashes of `key`.
  [[nodiscard]] std::vector<std::string> hashes_for(std::string_view key) const;
  [[nodiscard]] const std::vector<std::string_view>& script_hashes() const { return script_hashes_; }
  [[nodiscard]] std::vector<std::string_view> keys() const;
  [[nodiscard]] std::size_t size() const { return entries_->size(); }

 private:
  /// One stored file and, once decompressed, its plain bytes.
  struct Entry {
    std::string_view compressed;
    std::once_flag decompressed;
    std::optional<std::string> plain;
  };
  [[nodiscard]] const Entry* find(std::string_view key) const;
  /// The entries, shared by the copies of a table.
  std::shared_ptr<std::unordered_map<std::string_view, Entry>> entries_ =
      std::make_shared<std::unordered_map<std::string_view, Entry>>();
  std::vector<std::string_view> script_hashes_;
  std::map<std::string, std::vector<std::string_view>, std::less<>> page_hashes_;
  std::shared_ptr<const void> owner_;
};

/// Builds a table at run time from plain files (tests, tools): the files go
/// through the same preparation as the build's.
AssetTable make_asset_table(const std::map<std::string, std::string>& files);

/// The table built into the program.
const AssetTable& embedded_assets();

/// The stored key a request path resolves to: the path itself, then with
/// ".html", then with "/index.html", finally "/index.html". Each fallback is
/// logged at debug level.
std::string resolve_asset_key(const AssetTable& table, std::string_view request_path);

/// The content type of a file: by its kind for the interface's text files,
/// from its data for pictures and sounds, "application/octet-stream" when
/// nothing identifies it.
std::string content_type_for(std::string_view key, std::string_view bytes);

struct ServedAsset {
  std::uint16_t status = 200;
  std::string key;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Serves one request path of the interface's own origin. A page document
/// gets a fresh nonce in place of its placeholder and the policy header
/// built from the production policy, the document's hashes and that nonce.
ServedAsset serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace orvandel::context
