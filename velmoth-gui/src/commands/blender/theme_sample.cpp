/*
 * Answers one command by finding a theme's XML file, reading it whole up to a size limit and
 * picking five values out of the text by substring search. A request goes through id validation,
 * the file lookup, the bounded read and a UTF-8 check before the text is searched. A bad themeId
 * is an error and a theme that can't be found or read is a null answer, while a value that is
 * absent or unusable inside the text only falls back to a default.
 */
#include <orvandel/commands/blender/theme_sample.hpp>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <utility>

#include <support/fs/atomic_write.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/theme_xml.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

namespace {
namespace theme_sample_detail {

namespace fs = std::filesystem;

// Serves as search text and, through its length of 14, as the offset where fallback_start begins,
// so changing the text moves both.
constexpr std::string_view high_gradient_needle = "high_gradient=";
// One "#" and six hex digits, so "#aabbccdd" is cut to "#aabbcc".
constexpr std::size_t colour_size = 7;

bool starts_character(std::string_view text, std::size_t at) {
  // A UTF-8 continuation byte has 10 as its top two bits. In C3 A9, C3 masks to C0 and starts a
  // character, while A9 masks to 80 and does not. The end of the text counts as no start.
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

/// Where the search for a later "gradient=" starts when "high_gradient="
/// does not occur: byte 14, or the next character boundary after it.
std::optional<std::size_t> fallback_start(std::string_view text) {
  // A text of 14 bytes or fewer never enters the loop and so has no start.
  for (std::size_t at = high_gradient_needle.size(); at < text.size(); ++at) {
    if (starts_character(text, at)) return at;
  }
  return std::nullopt;
}

/// The whole regular file, or nothing (missing, another kind of file, a read
/// error, larger than the limit).
std::optional<std::string> read_theme_file(const fs::path& path) {
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::nullopt;
  // Closes the descriptor on every way out of the loop below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  std::string out;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(*fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so it is tried again.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    // Checked before the append, so `out` never grows past the limit; a file of exactly that size
    // still passes. Counting the bytes read also catches a file that grows meanwhile.
    if (out.size() + static_cast<std::size_t>(n) > max_theme_xml_size) return std::nullopt;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// The first hit wins. Joining with `/` drops the base when the right side is an absolute path, so
// `id` must be validated before it comes here.
std::optional<fs::path> theme_file(std::string_view id) {
  if (auto library = orvandel::blender::library_dir("theme")) {
    if (auto xml = orvandel::blender::find_theme_xml(*library / std::string(id))) return xml;
  }
  for (const std::string& version : orvandel::blender::installed_version_folders()) {
    auto folder = orvandel::blender::user_default_extensions_dir(version);
    if (!folder) continue;
    if (auto xml = orvandel::blender::find_theme_xml(*folder / std::string(id))) return xml;
  }
  return std::nullopt;
}

}  // namespace theme_sample_detail
}  // namespace

support::json::Value BlenderThemeSample::to_json() const {
  namespace json = support::json;
  json::Object o;
  o.insert("backgroundType", json::Value(background_type));
  o.insert("viewportHi", json::Value(viewport_hi));
  o.insert("viewportLo", json::Value(viewport_lo));
  o.insert("panelHeader", json::Value(panel_header));
  o.insert("panelBack", json::Value(panel_back));
  return json::Value(std::move(o));
}

std::optional<std::string> theme_xml_value(std::string_view rest) {
  rest = support::text::trim_start_white_space(rest);
  // Only double quotes open a value. White space is accepted after the equals sign, but not before
  // it, because the callers search for the name and the sign together.
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  rest.remove_prefix(1);
  const std::size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view value = support::text::trim_white_space(rest.substr(0, close));
  if (value.size() >= theme_sample_detail::colour_size && value.front() == '#') {
    // When the value has exactly 7 bytes the cut is at its end, where starts_character says false,
    // so the loop has to test the size first.
    std::size_t cut = theme_sample_detail::colour_size;
    // A cut never splits a character: it moves back to the boundary before.
    while (cut < value.size() && cut > 1 && !theme_sample_detail::starts_character(value, cut)) --cut;
    value = value.substr(0, cut);
  }
  return std::string(value);
}

std::optional<std::string> theme_xml_attribute(std::string_view text, std::string_view name) {
  const std::string needle = std::string(name) + "=";
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return theme_xml_value(text.substr(at + needle.size()));
}

/// `value` when it is "#rgb" or "#rrggbb": the swatch is drawn from these
/// texts, so nothing else from a theme file reaches it.
std::optional<std::string> hex_colour(std::optional<std::string> value) {
  // The size is tested before front(), which must not be called on an empty string.
  if (!value || (value->size() != 4 && value->size() != 7) || value->front() != '#') return std::nullopt;
  for (std::size_t i = 1; i < value->size(); ++i) {
    const char c = (*value)[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  return value;
}

BlenderThemeSample theme_sample_of(std::string_view text) {
  BlenderThemeSample sample;
  // The one value that is passed on without the hex colour filter.
  sample.background_type = theme_xml_attribute(text, "background_type").value_or("SINGLE_COLOR");
  sample.viewport_hi = hex_colour(theme_xml_attribute(text, "high_gradient")).value_or("#303030");
  std::optional<std::string> low = hex_colour(theme_xml_attribute(text, "low_gradient"));
  // Also reached when low_gradient is present but holds no usable colour.
  if (!low) {
    constexpr std::string_view needle = theme_sample_detail::high_gradient_needle;
    const std::size_t high = text.find(needle);
    // Starting behind the whole needle keeps the search from finding the tail of high_gradient
    // itself. In `high_gradient="#111111" gradient="#222222"` it starts at 14, finds "gradient="
    // at 24 and yields #222222.
    const std::optional<std::size_t> start = high != std::string_view::npos
                                                 ? std::optional<std::size_t>(high + needle.size())
                                                 : theme_sample_detail::fallback_start(text);
    if (start) {
      constexpr std::string_view gradient = "gradient=";
      const std::size_t at = text.find(gradient, *start);
      if (at != std::string_view::npos) low = hex_colour(theme_xml_value(text.substr(at + gradient.size())));
    }
  }
  // Without a lower colour both ends are equal, which draws a flat background.
  sample.viewport_lo = low ? std::move(*low) : sample.viewport_hi;
  sample.panel_header = hex_colour(theme_xml_attribute(text, "panel_header")).value_or("#3a3a3a");
  sample.panel_back = hex_colour(theme_xml_attribute(text, "panel_back")).value_or("#303030");
  return sample;
}

void define_theme_sample_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("blender_theme_sample", [](Invocation& in) -> CommandResult {
    auto raw = in.args.required_string("themeId");
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto id = orvandel::blender::validate_extension_id(*raw);
    if (!id) return std::unexpected(std::move(id.error()));
    const auto file = theme_sample_detail::theme_file(*id);
    if (!file) return support::json::Value();
    const auto text = theme_sample_detail::read_theme_file(*file);
    // The check comes before any cutting, since starts_character relies on well-formed UTF-8.
    if (!text || !support::text::is_valid_utf8(*text)) return support::json::Value();
    return theme_sample_of(*text).to_json();
  });
}

}  // namespace orvandel::commands::blender
