/*
 * Splits path text at its separators and answers questions about the pieces. Parsing starts in
 * parse_head, which in the Windows style looks for a prefix, then notes whether a root separator
 * follows it and where the remaining text begins. The function components walks on from that
 * offset, and parent, file_name, rooted and equal work on the list it returns. Prefixes and
 * components hold views into the caller's text, so that text must outlive them, while join and
 * rooted return strings of their own.
 */
#include <platform/path/path.hpp>

#include <cctype>

namespace platform::path {

namespace {

bool is_win_sep(char c) { return c == '\\' || c == '/'; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Whether `path` starts with `marker`, where "\" in the marker also matches "/".
bool starts_with_sep_insensitive(std::string_view path, std::string_view marker) {
  if (path.size() < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    const char m = marker[i];
    const char c = path[i];
    // Only "\" in the marker is loose; other characters must match exactly, so "unc\" does not
    // match the marker "UNC\".
    if (m == '\\' ? !is_win_sep(c) : c != m) return false;
  }
  return true;
}

/// Splits off the text up to the next separator; the rest starts after it.
std::pair<std::string_view, std::string_view> next_component(std::string_view path, bool verbatim) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    // In verbatim text "/" is an ordinary character of a name, so only "\" ends the component
    // there.
    if (verbatim ? path[i] == '\\' : is_win_sep(path[i])) {
      return {path.substr(0, i), path.substr(i + 1)};
    }
  }
  return {path, {}};
}

std::optional<char> parse_drive(std::string_view path) {
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') return upper_ascii(path[0]);
  return std::nullopt;
}

/// The length of a share prefix: the marker, the server and, when present, a
/// separator and the share.
std::size_t share_len(std::size_t marker, std::string_view server, std::string_view share) {
  // Without a share, the separator after the server is not counted: "\\?\UNC\srv\" gives 8 + 3 =
  // 11, and the twelfth character is left over to be read as the root.
  return marker + server.size() + (share.empty() ? 0 : 1 + share.size());
}

std::optional<Prefix> parse_windows_prefix(std::string_view path) {
  Prefix p;
  if (starts_with_sep_insensitive(path, "\\\\")) {
    // This test is exact, unlike the one above, so verbatim rules apply only when the marker is
    // written with backslashes. "//?/C:/x" falls through to the share case, with server "?" and
    // share "C:".
    if (path.starts_with("\\\\?\\")) {
      const std::string_view rest = path.substr(4);
      if (starts_with_sep_insensitive(rest, "UNC\\")) {
        const auto [server, after_server] = next_component(rest.substr(4), true);
        const auto [share, _] = next_component(after_server, true);
        p.kind = PrefixKind::VerbatimUnc;
        p.name = server;
        p.share = share;
        // The 8 is the four characters of "\\?\" plus the four of "UNC\". For "\\?\UNC\srv\sh\x"
        // the prefix length is 8 + 3 + 1 + 2 = 14.
        p.text = path.substr(0, share_len(8, server, share));
        return p;
      }
      // only an exact drive counts in a verbatim path: "\\?\C:" or "\\?\C:\..."
      if (rest.size() < 3 || rest[2] == '\\') {
        if (const auto drive = parse_drive(rest)) {
          p.kind = PrefixKind::VerbatimDisk;
          p.drive = *drive;
          p.text = path.substr(0, 6);
          return p;
        }
      }
      // Anything else becomes a plain verbatim name, including "\\?\C:x", whose name is "C:x"
      // because its third character is not a separator.
      const auto [name, _] = next_component(rest, true);
      p.kind = PrefixKind::Verbatim;
      p.name = name;
      p.text = path.substr(0, 4 + name.size());
      return p;
    }
    if (starts_with_sep_insensitive(path, "\\\\.\\")) {
      const auto [name, _] = next_component(path.substr(4), false);
      p.kind = PrefixKind::DeviceNs;
      p.name = name;
      p.text = path.substr(0, 4 + name.size());
      return p;
    }
    const auto [server, after_server] = next_component(path.substr(2), false);
    const auto [share, _] = next_component(after_server, false);
    // A share needs both parts. "\\server" alone therefore has no prefix and is read as a root
    // followed by the name "server".
    if (server.empty() || share.empty()) return std::nullopt;
    p.kind = PrefixKind::Unc;
    p.name = server;
    p.share = share;
    p.text = path.substr(0, share_len(2, server, share));
    return p;
  }
  if (const auto drive = parse_drive(path)) {
    p.kind = PrefixKind::Disk;
    p.drive = *drive;
    p.text = path.substr(0, 2);
    return p;
  }
  return std::nullopt;
}

/// The parsed head of a path: prefix, root and where the body begins.
struct Head {
  std::optional<Prefix> prefix;
  bool verbatim = false;
  bool physical_root = false;
  // Equals the length of the prefix text, since a prefix starts at the first byte; it may equal
  // the path's length when nothing follows.
  std::size_t body = 0;  // offset of the first body byte

  [[nodiscard]] bool has_root() const {
    return physical_root || (prefix && prefix->has_implicit_root());
  }
};

Head parse_head(std::string_view path, Style style) {
  Head h;
  if (style == Style::Windows) h.prefix = parse_windows_prefix(path);
  h.verbatim = h.prefix && h.prefix->is_verbatim();
  h.body = h.prefix ? h.prefix->text.size() : 0;
  // The bounds check matters for a path that is empty or only a prefix. For "C:\a" the body is 2
  // and the character there makes the root physical; for "C:a" it does not.
  if (h.body < path.size()) {
    const char c = path[h.body];
    h.physical_root = style == Style::Posix ? c == '/' : (h.verbatim ? c == '\\' : is_win_sep(c));
  }
  return h;
}

std::string_view main_separator(Style style) { return style == Style::Windows ? "\\" : "/"; }

}  // namespace

bool operator==(const Prefix& a, const Prefix& b) {
  // The text is left out of the comparison, so "//srv/sh" and "\\srv\sh" are equal although they
  // are written differently.
  return a.kind == b.kind && a.name == b.name && a.share == b.share && a.drive == b.drive;
}

bool operator==(const Component& a, const Component& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ComponentKind::Prefix: return a.prefix == b.prefix;
    case ComponentKind::Normal: return a.text == b.text;
    // Roots compare by kind alone, so "/" equals "\", and the empty root implied by "\\srv\sh"
    // equals the written one in "\\srv\sh\".
    default: return true;
  }
}

std::optional<Prefix> parse_prefix(std::string_view path, Style style) {
  if (style != Style::Windows) return std::nullopt;
  return parse_windows_prefix(path);
}

bool is_separator(char c, Style style) { return style == Style::Windows ? is_win_sep(c) : c == '/'; }

std::vector<Component> components(std::string_view path, Style style) {
  std::vector<Component> out;
  const Head h = parse_head(path, style);
  std::size_t pos = h.body;
  if (h.prefix) out.push_back({ComponentKind::Prefix, h.prefix->text, h.prefix});
  if (h.physical_root) {
    out.push_back({ComponentKind::RootDir, path.substr(pos, 1), std::nullopt});
    ++pos;
  } else if (h.prefix) {
    // a share or device prefix stands for its root; a verbatim one is listed as written
    if (h.prefix->has_implicit_root() && !h.verbatim) {
      // The view is empty but still points into the path, which keeps the rule that each
      // component's text lies within the caller's text.
      out.push_back({ComponentKind::RootDir, path.substr(pos, 0), std::nullopt});
    }
  } else if (path.starts_with(".") && (path.size() == 1 || is_separator(path[1], style))) {
    out.push_back({ComponentKind::CurDir, path.substr(0, 1), std::nullopt});
    // The walk resumes on the separator after the dot, or at the end of the text; either way it
    // first meets an empty segment, which is dropped.
    pos = 1;
  }
  const auto is_sep = [&](char c) {
    return style == Style::Posix ? c == '/' : (h.verbatim ? c == '\\' : is_win_sep(c));
  };
  // The position may equal the size, which yields one last empty segment; adding 1 to its end then
  // stops the loop. Empty segments are also how repeated and trailing separators vanish.
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !is_sep(path[end])) ++end;
    const std::string_view seg = path.substr(pos, end - pos);
    if (seg == "..") {
      out.push_back({ComponentKind::ParentDir, seg, std::nullopt});
    } else if (seg == ".") {
      if (h.verbatim) out.push_back({ComponentKind::CurDir, seg, std::nullopt});
    } else if (!seg.empty()) {
      out.push_back({ComponentKind::Normal, seg, std::nullopt});
    }
    pos = end + 1;
  }
  return out;
}

bool has_root(std::string_view path, Style style) { return parse_head(path, style).has_root(); }

bool is_absolute(std::string_view path, Style style) {
  const Head h = parse_head(path, style);
  if (style == Style::Posix) return h.physical_root;
  return h.prefix.has_value() && h.has_root();
}

std::string join(std::string_view base, std::string_view path, Style style) {
  if (style == Style::Posix) {
    if (path.starts_with("/")) return std::string(path);
    std::string out(base);
    if (!out.empty() && out.back() != '/') out += '/';
    out += path;
    return out;
  }

  const Head bh = parse_head(base, style);
  bool need_sep = !base.empty() && !is_win_sep(base.back());
  // a bare drive "C:" takes a relative path without a separator: "C:name"
  if (bh.prefix && bh.prefix->is_drive() && bh.prefix->text.size() == base.size()) need_sep = false;

  const Head ph = parse_head(path, style);
  // Even a path relative to the same drive replaces the base: "C:\a" joined with "C:x" gives
  // "C:x". The code below can therefore rely on the path having no prefix.
  if (ph.prefix) return std::string(path);

  if (bh.verbatim && !path.empty()) {
    // the system does not normalise verbatim paths, so "." and ".." are resolved here
    std::vector<Component> buf = components(base, style);
    // The added path is split by ordinary Windows rules, so a "/" in it separates names and comes
    // out as "\". Joining "..\b" to "\\?\C:\a" drops "a", adds "b" and gives "\\?\C:\b".
    for (const Component& c : components(path, style)) {
      switch (c.kind) {
        case ComponentKind::RootDir:
          // A verbatim base has its prefix as the first component, so this keeps the prefix and
          // drops everything after it.
          buf.resize(1);
          buf.push_back(c);
          break;
        case ComponentKind::CurDir: break;
        case ComponentKind::ParentDir:
          // Only a name can be removed, so ".." cannot climb past the root or the prefix.
          if (!buf.empty() && buf.back().kind == ComponentKind::Normal) buf.pop_back();
          break;
        default: buf.push_back(c);
      }
    }
    std::string out;
    bool sep = false;
    for (const Component& c : buf) {
      // The root writes its own separator and clears the flag, which avoids a doubled one. A
      // verbatim prefix without a root still gets a separator before a name: "\\?\C:" with "a"
      // gives "\\?\C:\a".
      if (sep && c.kind != ComponentKind::RootDir) out += '\\';
      if (c.kind == ComponentKind::RootDir) {
        out += '\\';
        sep = false;
      } else {
        out += c.text;
        sep = c.kind != ComponentKind::Prefix ||
              (!c.prefix->is_drive() && !c.prefix->text.empty());
      }
    }
    return out;
  }

  std::string out(base);
  // The rooted path brings its own separator, so none is added: "C:\a" with "\b" is cut to "C:"
  // and becomes "C:\b". A base without a prefix is dropped entirely.
  if (ph.has_root()) {
    // "\dir" keeps only the drive or share of the base
    out.resize(bh.prefix ? bh.prefix->text.size() : 0);
  } else if (need_sep) {
    out += main_separator(style);
  }
  out += path;
  return out;
}

std::optional<std::string_view> parent(std::string_view path, Style style) {
  const std::vector<Component> comps = components(path, style);
  if (comps.empty()) return std::nullopt;
  const ComponentKind last = comps.back().kind;
  if (last == ComponentKind::Prefix || last == ComponentKind::RootDir) return std::nullopt;
  // A lone name has an empty parent, which differs from having none: "a" answers "", while "/"
  // answers nothing.
  if (comps.size() == 1) return path.substr(0, 0);
  const Component& before = comps[comps.size() - 2];
  // The cut falls at the end of the component before the last, found by pointer distance, which
  // works because component texts view this same path. "a//b/" gives "a", and "C:\a" gives "C:\"
  // because the root's text is its separator.
  const auto end = static_cast<std::size_t>(before.text.data() - path.data()) + before.text.size();
  return path.substr(0, end);
}

std::optional<std::string_view> file_name(std::string_view path, Style style) {
  const std::vector<Component> comps = components(path, style);
  // A trailing "." or separator is already gone from the list outside verbatim paths, so "a/."
  // answers "a".
  if (comps.empty() || comps.back().kind != ComponentKind::Normal) return std::nullopt;
  return comps.back().text;
}

std::string rooted(std::string_view path, Style style) {
  if (path.empty() || has_root(path, style)) return std::string(path);
  const std::vector<Component> comps = components(path, style);
  const std::string_view separator = main_separator(style);
  std::string out;
  std::size_t from = 0;
  if (!comps.empty() && comps.front().kind == ComponentKind::Prefix) {
    // only a plain drive has no root of its own (has_root said so)
    out = std::string(comps.front().text);
    from = 1;
  }
  out += separator;
  for (std::size_t i = from; i < comps.size(); ++i) {
    // The first component follows the inserted root directly, so a separator is needed only from
    // the second one on: "C:Work/Unity" becomes "C:", "\", "Work", "\", "Unity".
    if (i > from) out += separator;
    out += comps[i].text;
  }
  return out;
}

bool equal(std::string_view a, std::string_view b, Style style) {
  // "a//b/" equals "a/./b", but "./a" differs from "a" because a leading "." is listed as a
  // component.
  return components(a, style) == components(b, style);
}

}  // namespace platform::path
