/*
 * Turns a dropped URI list into local paths, and a drop into the event's JSON and back. The list
 * is walked line by line, and each candidate line goes through `local_path_of`, which yields a
 * path or nothing, so one rejected line leaves the others intact. Reading JSON is stricter: a
 * single bad entry or half a position rejects the whole drop.
 */
#include <orvandel/shell/file_drop.hpp>

#include <cctype>

#include <support/text/utf8.hpp>
#include <support/url/percent_encoding.hpp>

namespace orvandel::shell {

namespace json = support::json;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // `std::tolower` is undefined for negative values, and a plain `char` may hold a non-ASCII
    // byte as one, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

/// The local path of one "file:" URI; none for anything else.
std::optional<std::string> local_path_of(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size() || !iequals(uri.substr(0, scheme.size()), scheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  // A query or fragment is not part of the file's name (senders encode "?" and "#" in names).
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost")) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Decoding comes after the cuts above, so an encoded "?", "#" or "/" can't split the URI. The
  // checks need the decoded bytes: "%00" turns into a zero byte only here.
  std::string path = support::url::percent_decode(rest);
  if (path.find('\0') != std::string::npos || !support::text::is_valid_utf8(path)) return std::nullopt;
  return path;
}

}  // namespace

std::vector<std::string> local_paths_of_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const auto end = list.find('\n');
    const std::string_view line = trim(list.substr(0, end));
    // On a last line without a newline `end` is npos, and `end + 1` would wrap to 0 and repeat
    // that line forever; the empty view ends the loop instead.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto path = local_path_of(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

json::Value FileDrop::to_json() const {
  json::Array list;
  for (const auto& p : paths) list.push_back(json::Value(p));
  json::Object out;
  out.insert("paths", json::Value(std::move(list)));
  if (position) {
    json::Object at;
    at.insert("x", json::Value(position->x));
    at.insert("y", json::Value(position->y));
    out.insert("position", json::Value(std::move(at)));
  } else {
    // The key is written even without a position, as null, which `from_json` reads like a missing
    // key.
    out.insert("position", json::Value());
  }
  return json::Value(std::move(out));
}

std::optional<FileDrop> FileDrop::from_json(const json::Value& value) {
  const json::Object* object = value.if_object();
  if (!object) return std::nullopt;
  const json::Value* list = object->find("paths");
  const json::Array* items = list ? list->if_array() : nullptr;
  if (!items) return std::nullopt;
  FileDrop drop;
  for (const auto& item : *items) {
    const json::String* text = item.if_string();
    if (!text) return std::nullopt;
    drop.paths.emplace_back(text->view());
  }
  if (const json::Value* at = object->find("position"); at && !at->is_null()) {
    const json::Object* xy = at->if_object();
    const json::Value* x = xy ? xy->find("x") : nullptr;
    const json::Value* y = xy ? xy->find("y") : nullptr;
    const std::optional<double> left = x ? x->as_f64() : std::nullopt;
    const std::optional<double> top = y ? y->as_f64() : std::nullopt;
    if (!left || !top) return std::nullopt;
    drop.position = DropPosition{*left, *top};
  }
  return drop;
}

}  // namespace orvandel::shell
