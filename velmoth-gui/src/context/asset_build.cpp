/*
 * Turns the plain files of a built interface into the form that is embedded: pages with nonce
 * placeholders, hashes for the content policy and one compressed stream per file. A small scanner
 * walks the script elements of a page and serves both the placeholder insertion and the extraction
 * of inline scripts. Order matters in the preparation: a page is first rewritten, then hashed,
 * then compressed, so the hashes describe the text that is stored.
 */
#include <orvandel/context/asset_build.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace orvandel::context {

std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  // Base64 needs four characters per three bytes, rounded up, and EVP_EncodeBlock also writes a
  // closing NUL. For the 32-byte digest that is 4 * 11 + 1 = 45; the returned length of 44 leaves
  // the NUL out, and the resize drops it.
  std::string base64(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest.data(),
                                      static_cast<int>(size));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

std::string brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // Goes in as the capacity of the buffer and comes back as the length of the stream, to which the
  // string is then cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    // Unambiguous as a failure mark, since even empty input compresses to a stream of at least one
    // byte.
    return {};
  }
  out.resize(size);
  return out;
}

namespace {

// Only the text is lowered, so `word` must be given in lower case. The min() keeps the subtraction
// from wrapping around when `at` lies past the end.
bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - std::min(at, text.size()) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    if (starts_with_ci(text, i, word)) return i;
  }
  return std::string_view::npos;
}

// Positions are indices into the whole page, not into the tag. The content ends at the "</script"
// that closes it, or at the end of the page when there is none.
struct ScriptTag {
  std::size_t open_end = 0;   // index of the '>' that ends the start tag
  std::size_t content_end = 0;
  // Empty optional means no src attribute; a src with an empty value still makes the element count
  // as not inline.
  std::optional<std::string> src;
  bool has_nonce = false;
};

/// The attributes of the start tag that begins at `begin` ("<script").
std::optional<ScriptTag> read_script_tag(std::string_view html, std::size_t begin) {
  ScriptTag tag;
  // Skips the seven characters of the opening "<script".
  std::size_t i = begin + 7;
  while (i < html.size() && html[i] != '>') {
    if (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/') {
      ++i;
      continue;
    }
    std::size_t name_begin = i;
    while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' && html[i] != '>') ++i;
    std::string name(html.substr(name_begin, i - name_begin));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        // The jump past the closing quote is what keeps a '>' inside a quoted value from ending
        // the tag.
        const char quote = html[i++];
        const auto close = html.find(quote, i);
        // With the quote never closed, the end of the tag cannot be known; for_each_script stops
        // its walk on this result.
        if (close == std::string_view::npos) return std::nullopt;
        value = html.substr(i, close - i);
        i = close + 1;
      } else {
        const auto value_begin = i;
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
        value = html.substr(value_begin, i - value_begin);
      }
    }
    if (name == "src") tag.src = value;
    if (name == "nonce") tag.has_nonce = true;
  }
  if (i >= html.size()) return std::nullopt;
  tag.open_end = i;
  const auto close = find_ci(html, "</script", i + 1);
  tag.content_end = close == std::string_view::npos ? html.size() : close;
  return tag;
}

// Calls `visit` with the index of the '<' and the tag read there, in page order. The walk resumes
// at the end of the element's content, so the text "<script" inside a script is not taken for
// another element.
template <class Visit>
void for_each_script(std::string_view html, Visit&& visit) {
  std::size_t at = 0;
  while ((at = find_ci(html, "<script", at)) != std::string_view::npos) {
    const char after = at + 7 < html.size() ? html[at + 7] : '\0';
    // The name must end here: a longer name such as "scripts" is passed over, as is a page that
    // breaks off right after the name.
    if (!(std::isspace(static_cast<unsigned char>(after)) || after == '>' || after == '/')) {
      at += 7;
      continue;
    }
    auto tag = read_script_tag(html, at);
    if (!tag) return;
    visit(at, *tag);
    at = tag->content_end;
  }
}

}  // namespace

std::string insert_nonce_placeholders(std::string_view html) {
  std::string out;
  std::size_t copied = 0;
  for_each_script(html, [&](std::size_t begin, const ScriptTag& tag) {
    // Covers both "http:" and "https:" sources. An element with its own nonce is skipped, as a
    // second attribute of that name would conflict with it.
    if (!tag.src || !tag.src->starts_with("http") || tag.has_nonce) return;
    const std::size_t insert_at = begin + 7;
    out.append(html.substr(copied, insert_at - copied));
    out += " nonce=\"";
    out += nonce_placeholder;
    out += '"';
    // The output is a separate string, so the scanner's indices into `html` stay valid; `copied`
    // marks how much of the page has been taken over, and the rest follows after the walk.
    copied = insert_at;
  });
  out.append(html.substr(copied));
  return out;
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  for_each_script(html, [&](std::size_t, const ScriptTag& tag) {
    if (tag.src) return;
    // Taken exactly, white space included, because a browser hashes the exact text of the element.
    // With '>' at 10 and the end at 15, the four characters 11 to 14 are copied.
    out.emplace_back(html.substr(tag.open_end + 1, tag.content_end - tag.open_end - 1));
  });
  return out;
}

PreparedAssets prepare_assets(const std::map<std::string, std::string>& files) {
  PreparedAssets prepared;
  for (const auto& [key, bytes] : files) {
    PreparedAsset asset;
    if (key.ends_with(".html")) {
      asset.plain = insert_nonce_placeholders(bytes);
      auto& hashes = prepared.page_hashes[key];
      // Reads the rewritten page, not the input bytes, so the hashes belong to the stored
      // document.
      for (const auto& script : inline_scripts(asset.plain)) hashes.push_back(sha256_source(script));
      // The lookup above created an entry; a page without inline scripts should not leave an empty
      // one. `hashes` dangles after this and must not be used.
      if (hashes.empty()) prepared.page_hashes.erase(key);
    } else {
      asset.plain = bytes;
    }
    if (key.ends_with(".js") || key.ends_with(".mjs")) prepared.script_hashes.push_back(sha256_source(asset.plain));
    asset.compressed = brotli_compress(asset.plain);
    prepared.entries.emplace(key, std::move(asset));
  }
  return prepared;
}

}  // namespace orvandel::context
