/*
 * Keeps the interface files compressed in a table and answers page requests from it. A request
 * path is resolved to a key, the entry is decompressed on first use and kept, and the caller gets
 * a copy of the text. Pages also get fresh nonces and a policy header naming those nonces and the
 * stored script hashes. The table holds views into memory it does not copy, so it carries a shared
 * owner that keeps that memory alive.
 */
#include <orvandel/context/assets.hpp>

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include <support/log/log.hpp>

#include <orvandel/context/asset_build.hpp>
#include <orvandel/context/csp.hpp>

namespace orvandel::context {

AssetTable::AssetTable(std::vector<AssetRecord> records, std::vector<std::string_view> script_hashes,
                       std::map<std::string, std::vector<std::string_view>, std::less<>> page_hashes,
                       std::shared_ptr<const void> owner)
    : script_hashes_(std::move(script_hashes)), page_hashes_(std::move(page_hashes)), owner_(std::move(owner)) {
  entries_->reserve(records.size());
  for (const auto& r : records) {
    // Builds the entry in place, since its once-flag can be neither copied nor moved. When a key
    // occurs twice, the first record wins.
    auto [it, fresh] = entries_->try_emplace(r.key);
    if (fresh) it->second.compressed = r.compressed;
  }
}

namespace {

std::optional<std::string> brotli_decompress(std::string_view stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::array<std::uint8_t, 64 * 1024> buffer{};
  // Starts with this value so that the loop runs at least once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appends just what this round produced: with 60000 of the 65536 bytes still free, 5536 are
    // taken.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A truncated stream ends the loop by asking for more input, so it fails here as well and its
  // partial text is dropped.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

const AssetTable::Entry* AssetTable::find(std::string_view key) const {
  auto it = entries_->find(key);
  if (it == entries_->end()) return nullptr;
  Entry& entry = it->second;
  // Threads asking for the same entry at once wait for a single decompression. A failed one is
  // remembered as an empty optional and not tried again.
  std::call_once(entry.decompressed, [&] { entry.plain = brotli_decompress(entry.compressed); });
  return &entry;
}

// Empty both for an unknown key and for a stream that does not decompress. The result is a copy,
// so serve_asset can write nonces into it without altering the kept text.
std::optional<std::string> AssetTable::get(std::string_view key) const {
  const Entry* entry = find(key);
  if (!entry) return std::nullopt;
  return entry->plain;
}

// Does the decompression ahead of the first request. Calling find() inside the loop is fine
// because it fills in a value and leaves the map's structure alone. Other kinds, ".mjs" among
// them, wait until they are asked for.
void AssetTable::decompress_page_files() const {
  for (const auto& [key, entry] : *entries_) {
    if (key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css")) (void)find(key);
  }
}

bool AssetTable::contains(std::string_view key) const { return entries_->contains(key); }

std::vector<std::string> AssetTable::hashes_for(std::string_view key) const {
  // Hashes of script files apply to each key; a page's inline hashes follow them, and a key
  // without such hashes gets the shared ones alone.
  std::vector<std::string> out(script_hashes_.begin(), script_hashes_.end());
  if (auto it = page_hashes_.find(key); it != page_hashes_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : *entries_) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

AssetTable make_asset_table(const std::map<std::string, std::string>& files) {
  // Shared because the hash views built below point into these strings; handing `prepared` to the
  // table as its owner keeps them valid after this function returns.
  auto prepared = std::make_shared<PreparedAssets>(prepare_assets(files));
  std::vector<AssetRecord> records;
  for (const auto& [key, asset] : prepared->entries) records.push_back({key, asset.compressed});
  std::vector<std::string_view> scripts(prepared->script_hashes.begin(), prepared->script_hashes.end());
  std::map<std::string, std::vector<std::string_view>, std::less<>> pages;
  for (const auto& [key, hashes] : prepared->page_hashes) pages[key] = {hashes.begin(), hashes.end()};
  return AssetTable(std::move(records), std::move(scripts), std::move(pages), prepared);
}

std::string resolve_asset_key(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // For "/settings" these are "/settings", "/settings.html", "/settings/index.html" and
  // "/index.html". An empty path or "/" was already turned into "index.html".
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    // The last candidate is returned without being found, so the key may be absent and the caller
    // has to handle that. Stopping there also keeps candidates[i + 1] in range.
    if (table.contains(candidates[i]) || i + 1 == std::size(candidates)) return candidates[i];
    support::log::debug(assets_target, "asset {} not found; fallback to {}", candidates[i], candidates[i + 1]);
  }
  return "/index.html";
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind by_name[] = {
      {".html", "text/html"},       {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
  };
  // The name comes first because these text formats have no fixed opening bytes to recognise.
  for (const auto& k : by_name) {
    if (key.ends_with(k.suffix)) return std::string(k.type);
  }
  struct Magic {
    std::size_t offset;
    std::string_view bytes, type;
  };
  // The first match wins, so "OpusHead" has to stand before "OggS": an Ogg file with Opus sound
  // carries both. The icon entry gives its length because a plain literal would end at its first
  // NUL.
  static constexpr Magic by_data[] = {
      {0, "\x89PNG\r\n\x1a\n", "image/png"},
      {0, "\xff\xd8\xff", "image/jpeg"},
      {0, "GIF8", "image/gif"},
      {8, "WEBP", "image/webp"},
      {0, "ID3", "audio/mpeg"},
      {28, "OpusHead", "audio/ogg; codecs=opus"},
      {0, "OggS", "audio/ogg"},
      {4, "ftypavif", "image/avif"},
      {0, "BM", "image/bmp"},
      {0, std::string_view("\0\0\1\0", 4), "image/x-icon"},
      {0, "wOF2", "font/woff2"},
      {0, "wOFF", "font/woff"},
  };
  for (const auto& m : by_data) {
    if (bytes.size() >= m.offset + m.bytes.size() && bytes.substr(m.offset, m.bytes.size()) == m.bytes) {
      return std::string(m.type);
    }
  }
  // An MP3 without a tag starts with a frame sync.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff && (static_cast<unsigned char>(bytes[1]) & 0xe0) == 0xe0) {
    // The test wants eleven set bits: 0xff, then the top three of the next byte. 0xff 0xfb passes,
    // while 0xff 0xd8 leaves 0xc0 and does not.
    return "audio/mpeg";
  }
  return "application/octet-stream";
}

ServedAsset serve_asset(const AssetTable& table, std::string_view request_path) {
  ServedAsset served;
  served.key = resolve_asset_key(table, request_path);
  auto bytes = table.get(served.key);
  if (!bytes) {
    // Only a table without a page document (or a damaged stream) gets here.
    served.status = 404;
    served.content_type = "text/plain";
    support::log::error(assets_target, {.gui_toast = false}, "asset {} could not be read", served.key);
    return served;
  }
  served.body = std::move(*bytes);
  served.content_type = content_type_for(served.key, served.body);
  if (served.key.ends_with(".html")) {
    // Has to run before the header is built, which must name the nonces now in the body. The
    // placeholders added at build time sit in start tags, outside the hashed script text, so
    // replacing them leaves the inline hashes valid.
    const auto nonces = replace_nonce_placeholders(served.body);
    served.headers.emplace_back("Content-Security-Policy",
                                build_csp_header(production_policy(), table.hashes_for(served.key), nonces));
  }
  return served;
}

}  // namespace orvandel::context
