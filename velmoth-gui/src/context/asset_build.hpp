#pragma once
// Preparing interface files for embedding: what the build does to the built
// interface before it becomes the asset table, kept free of other program
// code so that the build's generator program compiles it alone.
//
//   auto prepared = prepare_assets(files);   // key -> plain bytes
//   prepared.entries["/index.html"].compressed  // one Brotli stream
//   prepared.script_hashes                   // "'sha256-...'" per script

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::context {

/// The text written into the nonce attribute of every remote-form script
/// element of the page document; each served copy gets a fresh nonce in its
/// place.
inline constexpr std::string_view nonce_placeholder = "__ORVANDEL_SCRIPT_NONCE__";

/// "'sha256-" + Base64 (with padding) of the SHA-256 of `bytes` + "'".
std::string sha256_source(std::string_view bytes);

/// `bytes` as one Brotli stream (quality 11); empty when the encoder fails.
std::string brotli_compress(std::string_view bytes);

/// The page document as stored: every `<script>` element whose src begins
/// with "http" gets a nonce attribute holding the placeholder (an element
/// that already carries a nonce is left alone).
std::string insert_nonce_placeholders(std::string_view html);

/// The text of every inline script element (no src attribute) of `html`.
std::vector<std::string> inline_scripts(std::string_view html);

struct PreparedAsset {
  std::string plain;
  std::string compressed;
};

struct PreparedAssets {
  std::map<std::string, PreparedAsset> entries;
  /// One source per script file (".js" or ".mjs"), in key order.
  std::vector<std::string> script_hashes;
  /// Page document key -> the sources of its inline scripts.
  std::map<std::string, std::vector<std::string>> page_hashes;
};

/// Prepares the files of a built interface, keyed by URL path ("/index.html").
/// Every ".html" file gets its placeholders and its inline-script hashes.
PreparedAssets prepare_assets(const std::map<std::string, std::string>& files);

}  // namespace orvandel::context
