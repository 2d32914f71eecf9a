/*
 * Collects the Blender and fork builds that can be downloaded for one platform and serves them as
 * one JSON list, newest version first. The fetch functions turn pages and release JSON into text,
 * and the parsers above them read that text without any network use, so each half can be changed
 * alone. A page that can't be fetched becomes an empty string and then an empty list, so one dead
 * source shortens the result and doesn't fail it. The command goes through the cache, which runs
 * the whole gathering only when its stored list is too old or a refresh is forced.
 */
#include <orvandel/commands/blender/build_list.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <support/json/reader.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/rfc3339.hpp>
#include <support/url/url.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::blender {

namespace {

namespace json = support::json;
namespace http = support::http;
using Versions = std::vector<BlenderAvailableVersion>;

/// The archive names of each platform.
struct PlatformNames {
  /// The end of a release folder's archive link.
  std::string_view release_suffix;
  /// The end of a builder archive link.
  std::string_view builder_suffix;
  /// The lower-case word a fork asset's name holds.
  std::string_view fork_word;
  /// The fork asset endings accepted (exact case).
  std::vector<std::string_view> fork_endings;
  /// The suffix stripped from a Bforartists stem.
  std::string_view bforartists_suffix;
  /// The text removed from UPBGE names wherever it occurs.
  std::string_view upbge_platform;
};

// Both tables are static, so the returned reference and the views in it stay valid for the whole
// run. Every platform other than Windows gets the Linux names.
const PlatformNames& names_of(BuildPlatform platform) {
  static const PlatformNames windows_names{
      "-windows-x64.zip", "-windows.amd64-release.zip", "windows", {".zip"}, "-Windows", "-windows-x86_64"};
  static const PlatformNames linux_names{"-linux-x64.tar.xz",
                                         "-linux.x86_64-release.tar.xz",
                                         "linux",
                                         {".tar.xz", ".tar.gz", ".tar.bz2", ".zip"},
                                         "-Linux",
                                         "-linux-x86_64"};
  return platform == BuildPlatform::Windows ? windows_names : linux_names;
}

constexpr std::string_view BLENDER_PREFIX = "blender-";
// Counted in bytes from the end of the link inside the href, so the repeated link text, the date
// and the size must all fit in it.
constexpr std::size_t LISTING_WINDOW_AFTER_LINK = 150;
// The length of "29-Jul-2024 08:12", the one date layout that listing_time reads.
constexpr std::size_t LISTING_DATE_SIZE = 17;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for the UTF-8 bytes of the form 10xxxxxx, which never start a character. The cast keeps the
// mask independent of whether char is signed.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trim_ascii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Changes only A to Z and leaves all other bytes alone, so UTF-8 text stays intact and the result
// doesn't depend on the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::int64_t> rfc3339_seconds(std::string_view text) {
  auto time = support::text::parse_rfc3339(trim_ascii(text));
  if (!time) return std::nullopt;
  // Fractions are floored, not cut toward zero, so half a second before 1970 gives -1 rather than
  // 0.
  return std::chrono::floor<std::chrono::seconds>(*time).time_since_epoch().count();
}

/// The builder's branch label after `from`: the text of the next
/// "b-variant" element.
std::optional<std::string> builder_branch(std::string_view page, std::size_t from) {
  const std::size_t marker = page.find("b-variant", from);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t open = page.find('>', marker);
  // Each failed search must return at once: npos + 1 wraps to 0, and the next find would start
  // again at the top of the page.
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = page.find('<', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view text = trim_ascii(page.substr(open + 1, close - open - 1));
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

/// The builder's upload time after `from`: the `title` of the next "b-date"
/// element's opening tag.
std::optional<std::int64_t> builder_time(std::string_view page, std::size_t from) {
  const std::size_t marker = page.find("b-date", from);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t rest_start = marker + std::string_view("b-date").size();
  const std::size_t end = page.find('>', rest_start);
  if (end == std::string_view::npos) return std::nullopt;
  // The search for the title is confined to the rest of this opening tag, so the title of a later
  // element is never taken for the upload time.
  const std::string_view rest = page.substr(rest_start, end - rest_start);
  constexpr std::string_view title = "title=\"";
  const std::size_t at = rest.find(title);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t value = at + title.size();
  const std::size_t quote = rest.find('"', value);
  if (quote == std::string_view::npos) return std::nullopt;
  return rfc3339_seconds(rest.substr(value, quote - value));
}

/// The name without every trailing ending of `endings`.
std::string_view strip_archive_endings(std::string_view name, const std::vector<std::string_view>& endings) {
  // Passes repeat until one strips nothing, because endings can be stacked in any order. With the
  // Linux endings "x.tar.xz.zip" loses ".zip" in the first pass and ".tar.xz" in the second,
  // leaving "x".
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view ending : endings) {
      if (name.ends_with(ending)) {
        name.remove_suffix(ending.size());
        stripped = true;
      }
    }
  }
  return name;
}

// The text to remove must not be empty: an empty match is found at the same position each time and
// the loop would never advance. Matches are taken left to right, and text joined together by a
// removal is not searched again.
std::string remove_all(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0;;) {
    const std::size_t at = text.find(what, pos);
    if (at == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, at - pos));
    pos = at + what.size();
  }
}

/// The version and folder of a fork asset's stem.
std::pair<std::string, std::string> fork_names(std::string_view stem, std::string_view channel,
                                               const PlatformNames& names) {
  if (channel == "Bforartists") {
    constexpr std::string_view prefix = "Bforartists-";
    const std::string_view suffix = names.bforartists_suffix;
    std::string version(stem);
    // The length test keeps prefix and suffix from overlapping, which would make the subtraction
    // below wrap. "Bforartists-4.2.0-Linux" gives version "4.2.0" and the folder name is built
    // from "bforartists-4.2.0"; a stem of another shape is used whole as the version.
    if (stem.size() >= prefix.size() + suffix.size() && stem.starts_with(prefix) && stem.ends_with(suffix)) {
      version = std::string(stem.substr(prefix.size(), stem.size() - prefix.size() - suffix.size()));
    }
    return {version, orvandel::blender::folder_safe_name("bforartists-" + version)};
  }
  // Every channel other than Bforartists takes this path. On Linux "upbge-0.36.1-linux-x86_64" is
  // cleaned to "upbge-0.36.1", so the version is "0.36.1" while the folder name keeps the "upbge-"
  // part.
  const std::string cleaned = remove_all(stem, names.upbge_platform);
  constexpr std::string_view prefix = "upbge-";
  const std::string rest = cleaned.size() >= prefix.size() && cleaned.starts_with(prefix)
                               ? cleaned.substr(prefix.size())
                               : std::string(stem);
  std::string version = rest;
  // A dash followed by "20" is read as the start of a build date: "0.44-20240729" becomes "0.44
  // (20240729)". The search starts at 1 so that the text before the bracket can't be empty.
  if (const std::size_t dash = rest.find("-20", 1); dash != std::string::npos) {
    version = rest.substr(0, dash) + " (" + rest.substr(dash + 1) + ")";
  }
  return {version, orvandel::blender::folder_safe_name(cleaned)};
}

std::vector<std::string> release_folders(std::string_view index) {
  std::vector<std::string> folders;
  for (const std::string& link : extract_hrefs(index)) {
    if (auto folder = release_folder_of_link(link)) folders.push_back(std::move(*folder));
  }
  return folders;
}

/// `records` without every record whose folder an earlier one has.
Versions drop_repeated_folders(Versions records) {
  std::unordered_set<std::string> seen;
  Versions out;
  out.reserve(records.size());
  for (BlenderAvailableVersion& record : records) {
    // The set stores its own copy of the folder name before the record is moved out. The first
    // record wins, so callers decide by their order which duplicate survives.
    if (seen.insert(record.folder).second) out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

// Decided when the program is built, not at run time; every target that isn't Windows counts as
// Linux.
BuildPlatform host_build_platform() {
#ifdef _WIN32
  return BuildPlatform::Windows;
#else
  return BuildPlatform::Linux;
#endif
}

json::Value BlenderAvailableVersion::to_json() const {
  json::Object o;
  o.insert("channel", json::Value(channel));
  o.insert("version", json::Value(version));
  o.insert("url", json::Value(url));
  // An unknown size, branch or upload time is written as null rather than left out, so every
  // record carries the same seven keys.
  o.insert("size", size ? json::Value(*size) : json::Value(nullptr));
  o.insert("folder", json::Value(folder));
  o.insert("branch", branch ? json::Value(*branch) : json::Value(nullptr));
  o.insert("uploadedAt", uploaded_at ? json::Value(*uploaded_at) : json::Value(nullptr));
  return json::Value(std::move(o));
}

// Finds only the exact form href=" with double quotes and lower-case letters, and returns the
// values as written, with no entity decoding. A value without a closing quote ends the scan, but
// the links found before it are kept. The results own their text and may outlive the page.
std::vector<std::string> extract_hrefs(std::string_view html) {
  constexpr std::string_view marker = "href=\"";
  std::vector<std::string> links;
  for (std::size_t pos = 0;;) {
    const std::size_t at = html.find(marker, pos);
    if (at == std::string_view::npos) return links;
    const std::size_t value = at + marker.size();
    const std::size_t quote = html.find('"', value);
    if (quote == std::string_view::npos) return links;
    links.emplace_back(html.substr(value, quote - value));
    pos = quote + 1;
  }
}

// Accepts exactly as many dot-separated numbers as PlainVersion holds, with nothing before,
// between or after them. Suffixes such as "-rc1" are therefore refused, which keeps such archives
// out of the stable list.
std::optional<PlainVersion> parse_plain_version(std::string_view text) {
  PlainVersion parts{};
  std::size_t index = 0;
  for (std::size_t pos = 0;; ++index) {
    const std::size_t dot = text.find('.', pos);
    const std::string_view part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    // The index is tested before anything is written to parts, so a surplus part is refused
    // instead of running past the end. An empty part catches "4..2" and a trailing dot.
    if (index >= parts.size() || part.empty() || !std::all_of(part.begin(), part.end(), is_digit)) {
      return std::nullopt;
    }
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A part made only of digits can still be too large for 32 bits; from_chars reports that as an
    // error and the whole version is refused.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts[index] = n;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // The index isn't advanced after the last part, so here it names the last slot filled; a smaller
  // value means that parts are missing.
  if (index != parts.size() - 1) return std::nullopt;
  return parts;
}

std::optional<std::string> release_folder_of_link(std::string_view link) {
  constexpr std::string_view prefix = "Blender";
  if (link.size() < prefix.size() || !link.starts_with(prefix)) return std::nullopt;
  std::string_view rest = link.substr(prefix.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // A release folder carries one number fewer than a full version, so ".0" is added just for the
  // check: "Blender4.2/" is tested as "4.2.0" and returned as "Blender4.2". "Blender4.2beta/"
  // fails because "2beta" isn't all digits.
  if (!parse_plain_version(std::string(rest) + ".0")) return std::nullopt;
  return std::string(prefix) + std::string(rest);
}

std::optional<std::string> release_link_version(std::string_view link, BuildPlatform platform) {
  const std::string_view suffix = names_of(platform).release_suffix;
  // Prefix and suffix can share a dash: "blender-linux-x64.tar.xz" passes both text tests on Linux
  // with 24 characters, though the two parts need 25. Without the length test the count in the
  // substr below would wrap.
  if (link.size() < BLENDER_PREFIX.size() + suffix.size() || !link.starts_with(BLENDER_PREFIX) ||
      !link.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view version =
      link.substr(BLENDER_PREFIX.size(), link.size() - BLENDER_PREFIX.size() - suffix.size());
  if (!parse_plain_version(version)) return std::nullopt;
  return std::string(version);
}

std::string_view listing_window(std::string_view body, std::size_t position, std::size_t link_size) {
  if (position > body.size()) return {};
  // A link of 31 bytes at position 1000 gives an end of 1181, or the end of the body if that comes
  // first.
  std::size_t end = std::min(body.size(), position + link_size + LISTING_WINDOW_AFTER_LINK);
  // A window never ends inside a character.
  while (end < body.size() && end > position && is_continuation(body[end])) --end;
  return body.substr(position, end - position);
}

// Returns the first number directly followed by K, M or G, in units of 1024. In a row such as
// "blender-4.2.0-linux-x64.tar.xz 29-Jul-2024 08:12 348M" the digits of the name and date are
// passed over because no unit letter follows them, and "348M" gives 364904448 bytes.
std::optional<std::uint64_t> listing_size(std::string_view window) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < window.size() && !is_digit(window[pos])) ++pos;
    if (pos >= window.size()) return std::nullopt;
    std::size_t end = pos;
    while (end < window.size() && (is_digit(window[end]) || window[end] == '.')) ++end;
    // A run that reaches the end of the window has no unit after it and may have been cut short,
    // so it isn't used.
    if (end >= window.size()) return std::nullopt;
    const std::string_view run = window.substr(pos, end - pos);
    double value = 0;
    const auto [parsed_end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
    // The whole run must be one number: for "4.2.0" from_chars stops after "4.2", so the run is
    // refused whatever letter follows it.
    const bool number = ec == std::errc() && parsed_end == run.data() + run.size();
    const char unit = window[end];
    double scale = 0;
    if (unit == 'K') scale = 1024.0;
    if (unit == 'M') scale = 1048576.0;
    if (unit == 'G') scale = 1073741824.0;
    if (number && scale != 0) {
      const double bytes = value * scale;
      // 2^64 is exactly representable; anything at or past it saturates.
      if (!(bytes < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(bytes);
    }
    pos = end;
  }
}

// Slides over the window one byte at a time and returns the first piece that is a real date,
// counted as UTC. "29-Jul-2024 08:12" gives 1722240720. A piece with the right punctuation but
// wrong content is skipped and the search goes on.
std::optional<std::int64_t> listing_time(std::string_view window) {
  static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  auto number = [](std::string_view s) -> std::optional<int> {
    int n = 0;
    for (const char c : s) {
      if (!is_digit(c)) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  if (window.size() < LISTING_DATE_SIZE) return std::nullopt;
  for (std::size_t at = 0; at + LISTING_DATE_SIZE <= window.size(); ++at) {
    // The loop bound guarantees 17 bytes here, so the fixed positions read below are always inside
    // the piece.
    const std::string_view piece = window.substr(at, LISTING_DATE_SIZE);
    // "29-Jul-2024 08:12"
    if (piece[2] != '-' || piece[6] != '-' || piece[11] != ' ' || piece[14] != ':') continue;
    const auto day = number(piece.substr(0, 2));
    const auto year = number(piece.substr(7, 4));
    const auto hour = number(piece.substr(12, 2));
    const auto minute = number(piece.substr(15, 2));
    const std::string month_name = ascii_lower(piece.substr(3, 3));
    const auto month = std::find(months.begin(), months.end(), month_name);
    if (!day || !year || !hour || !minute || month == months.end() || *hour > 23 || *minute > 59) continue;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(month - months.begin() + 1)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the calendar doesn't have, such as 00-Jan or 30-Feb, which the digit checks let
    // through.
    if (!date.ok()) continue;
    const auto time = std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute);
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  }
  return std::nullopt;
}

// The folder URL must end in "/", since the bare link is appended to it. A record is kept even
// when its row shows no readable size or date; those fields then stay empty.
Versions parse_release_folder(std::string_view body, std::string_view folder_url, BuildPlatform platform) {
  Versions out;
  for (const std::string& link : extract_hrefs(body)) {
    auto version = release_link_version(link, platform);
    if (!version) continue;
    BlenderAvailableVersion record{.channel = "Stable",
                                   .version = *version,
                                   .url = std::string(folder_url) + link,
                                   .size = std::nullopt,
                                   .folder = *version,
                                   .branch = std::nullopt,
                                   .uploaded_at = std::nullopt};
    if (const std::size_t at = body.find(link); at != std::string_view::npos) {
      // The window starts at the link itself, so size and time are read from the text that follows
      // it in the same listing.
      const std::string_view window = listing_window(body, at, link.size());
      record.size = listing_size(window);
      record.uploaded_at = listing_time(window);
    }
    out.push_back(std::move(record));
  }
  return out;
}

Versions parse_builder_page(std::string_view page, std::string_view page_url, std::string_view origin,
                            std::string_view channel, BuildPlatform platform) {
  const std::string_view suffix = names_of(platform).builder_suffix;
  Versions out;
  for (const std::string& link : extract_hrefs(page)) {
    if (link.find(BLENDER_PREFIX) == std::string::npos || !link.ends_with(suffix)) continue;
    std::string url;
    // Three kinds of link are resolved: a full URL is used as it is, a link from the site root
    // gets the origin, and a bare name is appended to the page URL, which must therefore end in
    // "/".
    if (link.starts_with("http")) {
      url = link;
    } else if (link.starts_with('/')) {
      url = std::string(origin) + link;
    } else {
      url = std::string(page_url) + link;
    }
    const std::size_t slash = link.rfind('/');
    const std::string_view file =
        slash == std::string::npos ? std::string_view(link) : std::string_view(link).substr(slash + 1);
    // The earlier test found "blender-" anywhere in the link, perhaps in a directory name; here
    // the file name itself must start with it. The length test again protects the subtraction
    // below.
    if (file.size() < BLENDER_PREFIX.size() + suffix.size() || !file.starts_with(BLENDER_PREFIX)) continue;
    const std::string_view build =
        file.substr(BLENDER_PREFIX.size(), file.size() - BLENDER_PREFIX.size() - suffix.size());
    BlenderAvailableVersion record{.channel = std::string(channel),
                                   .version = orvandel::blender::version_number_prefix(build),
                                   .url = std::move(url),
                                   .size = std::nullopt,
                                   .folder = orvandel::blender::folder_safe_name(build),
                                   .branch = std::nullopt,
                                   .uploaded_at = std::nullopt};
    if (const std::size_t at = page.find(link); at != std::string_view::npos) {
      record.branch = builder_branch(page, at);
      record.uploaded_at = builder_time(page, at);
    }
    out.push_back(std::move(record));
  }
  return drop_repeated_folders(std::move(out));
}

Versions parse_fork_releases(const json::Array& releases, std::string_view channel, BuildPlatform platform) {
  const PlatformNames& names = names_of(platform);
  Versions out;
  for (const json::Value& element : releases) {
    const json::Object* release = element.if_object();
    if (!release) continue;
    // Belongs to the release, so all its assets share the same upload time; a missing or
    // unreadable date leaves it empty without dropping the assets.
    std::optional<std::int64_t> published;
    if (const json::Value* at = release->find("published_at")) {
      if (const json::String* text = at->if_string()) published = rfc3339_seconds(text->view());
    }
    const json::Value* assets_value = release->find("assets");
    const json::Array* assets = assets_value ? assets_value->if_array() : nullptr;
    if (!assets) continue;
    for (const json::Value& asset_value : *assets) {
      const json::Object* asset = asset_value.if_object();
      const json::Value* name_value = asset ? asset->find("name") : nullptr;
      const json::String* name_text = name_value ? name_value->if_string() : nullptr;
      if (!name_text) continue;
      const std::string_view name = name_text->view();
      // Endings are compared in exact case, but the platform word is sought in the lower-cased
      // name, so both "Windows" and "windows" match.
      const bool archive = std::any_of(names.fork_endings.begin(), names.fork_endings.end(),
                                       [&](std::string_view ending) { return name.ends_with(ending); });
      if (!archive || ascii_lower(name).find(names.fork_word) == std::string::npos) continue;
      const json::Value* url_value = asset->find("browser_download_url");
      const json::String* url = url_value ? url_value->if_string() : nullptr;
      if (!url) continue;
      std::optional<std::uint64_t> size;
      if (const json::Value* size_value = asset->find("size")) size = size_value->as_u64();
      auto [version, folder] = fork_names(strip_archive_endings(name, names.fork_endings), channel, names);
      out.push_back(BlenderAvailableVersion{.channel = std::string(channel),
                                            .version = std::move(version),
                                            .url = url->str(),
                                            .size = size,
                                            .folder = std::move(folder),
                                            .branch = std::nullopt,
                                            .uploaded_at = published});
    }
  }
  return out;
}

// A missing client, a malformed URL and a failed request all give an empty string, so callers
// can't tell them from an empty page. The parsers take that as nothing found.
std::string fetch_page_text(const BuildListContext& context, std::string_view url, http::HeaderList headers) {
  if (!context.client) return {};
  auto parsed = support::url::Url::parse(url);
  if (!parsed) return {};
  http::Request request{.url = std::move(*parsed), .headers = std::move(headers)};
  auto response = context.client->get(request);
  if (!response) return {};
  return std::move(response->body);
}

Versions fetch_release_folder(const BuildListContext& context, std::string_view folder) {
  const std::string folder_url = context.endpoints.release_index + std::string(folder) + "/";
  const std::string body = fetch_page_text(context, folder_url);
  return parse_release_folder(body, folder_url, context.platform);
}

Versions fetch_official_releases(const BuildListContext& context) {
  // The page text is a temporary that dies at the end of this statement; the folder names are
  // copies, so they stay valid for the runners.
  const std::vector<std::string> folders = release_folders(fetch_page_text(context, context.endpoints.release_index));
  Versions out;
  if (folders.empty()) return out;
  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (;;) {
      // The atomic counter hands each index to one runner only, so a folder is fetched once and a
      // slow one doesn't hold up the others. The lock is taken after the fetch, leaving downloads
      // parallel. With a pool, the order of the result depends on which folder finishes first.
      const std::size_t index = next.fetch_add(1);
      if (index >= folders.size()) return;
      Versions records = fetch_release_folder(context, folders[index]);
      std::lock_guard lock(mutex);
      for (BlenderAvailableVersion& record : records) out.push_back(std::move(record));
    }
  };
  // Without a pool the same loop handles all folders on the calling thread, in index order.
  if (!context.pool) {
    run();
    return out;
  }
  const std::size_t runners = std::min(MAX_RELEASE_FOLDERS_IN_FLIGHT, folders.size());
  std::vector<support::tasks::JoinHandle<void>> handles;
  handles.reserve(runners);
  for (std::size_t i = 0; i < runners; ++i) handles.push_back(context.pool->spawn(run));
  // Every runner has ended once its join returns, so nothing uses the
  // locals afterwards.
  for (auto& handle : handles) (void)handle.join();
  return out;
}

Versions fetch_builder_builds(const BuildListContext& context, std::string_view branch, std::string_view channel) {
  const std::string current_url = context.endpoints.builder + std::string(branch) + "/";
  const std::string archive_url = context.endpoints.builder + std::string(branch) + "/archive/";
  std::string archive;
  std::string current;
  if (context.pool) {
    auto archive_task = context.pool->spawn([&] { return fetch_page_text(context, archive_url); });
    current = fetch_page_text(context, current_url);
    // The task reads context and archive_url by reference, so it is joined before this block ends.
    // If it failed, the list is built from the current page alone.
    archive = archive_task.join().value_or(std::string());
  } else {
    current = fetch_page_text(context, current_url);
    archive = fetch_page_text(context, archive_url);
  }
  const std::string_view origin = context.endpoints.builder_origin;
  // The current page is parsed first so that its record wins when the archive lists the same
  // folder too.
  Versions out = parse_builder_page(current, current_url, origin, channel, context.platform);
  for (BlenderAvailableVersion& record : parse_builder_page(archive, archive_url, origin, channel, context.platform)) {
    out.push_back(std::move(record));
  }
  return drop_repeated_folders(std::move(out));
}

// Pages are read one after another, as only the content of one tells whether another follows. A
// page that fails to load or parse ends the loop but keeps the records already collected.
Versions fetch_fork_releases(const BuildListContext& context, std::string_view repository, std::string_view channel) {
  Versions out;
  for (std::uint32_t page = 1; page <= MAX_FORK_PAGES; ++page) {
    const std::string url = context.endpoints.release_api + std::string(repository) +
                            "/releases?per_page=" + std::to_string(FORK_PAGE_SIZE) + "&page=" + std::to_string(page);
    const std::string body = fetch_page_text(context, url, {{"User-Agent", std::string(RELEASE_API_USER_AGENT)}});
    auto document = json::parse(body);
    if (!document) break;
    const json::Array* releases = document->if_array();
    if (!releases || releases->empty()) break;
    Versions records = parse_fork_releases(*releases, channel, context.platform);
    for (BlenderAvailableVersion& record : records) out.push_back(std::move(record));
    // Counts the releases on the page, not the records taken from them: a full page without one
    // asset for this platform must not end the search.
    if (releases->size() < FORK_PAGE_SIZE) break;
  }
  return out;
}

Versions fetch_all_sources(const BuildListContext& context) {
  std::array<std::function<Versions()>, 5> sources{
      [&] { return fetch_official_releases(context); },
      [&] { return fetch_builder_builds(context, "daily", "Daily"); },
      [&] { return fetch_builder_builds(context, "patch", "Experimental"); },
      [&] { return fetch_fork_releases(context, "Bforartists/Bforartists", "Bforartists"); },
      [&] { return fetch_fork_releases(context, "UPBGE/upbge", "UPBGE"); },
  };
  std::array<Versions, 5> lists;
  if (context.pool) {
    std::vector<support::tasks::JoinHandle<Versions>> handles;
    handles.reserve(sources.size() - 1);
    for (std::size_t i = 1; i < sources.size(); ++i) handles.push_back(context.pool->spawn(sources[i]));
    // The first source runs on the calling thread while the other four run on the pool, so the
    // handle of source i sits at i - 1. Storing each result in its own slot keeps the merged order
    // the same whichever source finishes first.
    lists[0] = sources[0]();
    for (std::size_t i = 1; i < sources.size(); ++i) lists[i] = handles[i - 1].join().value_or(Versions{});
  } else {
    for (std::size_t i = 0; i < sources.size(); ++i) lists[i] = sources[i]();
  }
  Versions out;
  for (Versions& list : lists) {
    for (BlenderAvailableVersion& record : list) out.push_back(std::move(record));
  }
  // Pairs each parsed version with its record's index, so the text is parsed once per record and
  // not at every comparison, and the sort moves small keys instead of whole records.
  std::vector<std::pair<orvandel::blender::VersionTriple, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    keys.emplace_back(orvandel::blender::parse_version_in_text(out[i].version), i);
  }
  // The stable sort keeps the source order among equal versions, so a stable release comes before
  // a daily build of the same number.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Versions sorted;
  sorted.reserve(out.size());
  // Each index occurs in exactly one key, so no record is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(out[key.second]));
  return sorted;
}

Versions AvailableVersionsCache::get_or_fetch(bool force, const std::function<Versions()>& fetch) {
  // The lock is held during the fetch as well. Calls that arrive meanwhile wait, and unless forced
  // they then find the new list instead of starting a second download.
  std::lock_guard lock(mutex_);
  if (!force && stored_) {
    const auto now = clock_.now();
    // If the clock reads earlier than the stored time, the age counts as zero, so the list is
    // still fresh and no negative age arises.
    const auto age = now < stored_->first ? support::tasks::Clock::duration::zero() : now - stored_->first;
    // The age is cut to whole seconds and the limit itself is included, so a list stays fresh
    // until a full second past the limit.
    if (std::chrono::floor<std::chrono::seconds>(age) <= BUILD_LIST_FRESH_FOR) return stored_->second;
  }
  Versions fresh = fetch();
  // Stamped after the fetch, so the time spent downloading doesn't shorten the list's life. The
  // old list stays stored until the new one is complete.
  stored_.emplace(clock_.now(), fresh);
  return fresh;
}

Versions fetch_available_versions(AvailableVersionsCache& cache, const BuildListContext& context, bool force) {
  return cache.get_or_fetch(force, [&] { return fetch_all_sources(context); });
}

json::Value available_versions_json(const Versions& versions) {
  json::Array out;
  out.reserve(versions.size());
  for (const BlenderAvailableVersion& record : versions) out.push_back(record.to_json());
  return json::Value(std::move(out));
}

void define_build_list_arms(Dispatcher& dispatcher, std::shared_ptr<AvailableVersionsCache> cache) {
  (void)dispatcher.define("blender_versions_available", [cache](Invocation& in) -> CommandResult {
    auto force = in.args.required_bool("force");
    if (!force) return std::unexpected(std::move(force.error()));
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    // Endpoints registered in the application state replace the default ones; without an
    // application or such a state the defaults apply.
    const auto* endpoints = in.call.app ? in.call.app->try_state<orvandel::blender::BlenderEndpoints>() : nullptr;
    const BuildListContext context{.client = (*http)->client,
                                   .endpoints = endpoints ? *endpoints : orvandel::blender::BlenderEndpoints{},
                                   .platform = host_build_platform(),
                                   .pool = &in.workers};
    return available_versions_json(fetch_available_versions(*cache, context, *force));
  });
}

}  // namespace orvandel::commands::blender
