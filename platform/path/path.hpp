#pragma once
// Path rules applied to text, without touching any file system.
//
// Two styles are offered. `Style::Windows` follows the rules of Windows paths:
// an optional prefix (a drive "C:", a network share "\\server\share", a device
// "\\.\name" or one of the verbatim forms beginning "\\?\"), an optional root
// separator, then names; both "\" and "/" separate, except inside verbatim
// paths where only "\" does. `Style::Posix` has no prefixes and "/" as its only
// separator. Every function here is pure: callers choose the style, so text that
// came from a Windows machine can be judged by Windows rules on any system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::path {

enum class Style { Windows, Posix };

/// The style of the paths of the system this program runs on.
inline constexpr Style native_style = Style::Posix;

enum class PrefixKind {
  Verbatim,      // \\?\name
  VerbatimUnc,   // \\?\UNC\server\share
  VerbatimDisk,  // \\?\C:
  DeviceNs,      // \\.\name
  Unc,           // \\server\share
  Disk,          // C:
};

/// The prefix of a Windows path, as parsed from its text.
struct Prefix {
  PrefixKind kind = PrefixKind::Disk;
  /// The whole prefix exactly as written.
  std::string_view text;
  /// The verbatim or device name, or the server of a share; empty for disks.
  std::string_view name;
  /// The share of a network path; may be empty for the verbatim form.
  std::string_view share;
  /// The drive letter of a disk prefix, in upper case; 0 for other kinds.
  char drive = 0;

  [[nodiscard]] bool is_verbatim() const {
    return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimUnc ||
           kind == PrefixKind::VerbatimDisk;
  }
  /// A plain drive letter "C:"; "C:name" is relative to that drive's current folder.
  [[nodiscard]] bool is_drive() const { return kind == PrefixKind::Disk; }
  /// Every prefix but a plain drive letter stands for a rooted path by itself.
  [[nodiscard]] bool has_implicit_root() const { return kind != PrefixKind::Disk; }
};

/// Prefixes are equal when their parsed parts are: the letter case of a drive
/// letter does not count, every other part compares exactly.
bool operator==(const Prefix& a, const Prefix& b);

/// The prefix of `path`, if it has one; never one in the POSIX style.
std::optional<Prefix> parse_prefix(std::string_view path, Style style = Style::Windows);

/// Whether `c` separates components in the style (outside verbatim paths).
bool is_separator(char c, Style style);

enum class ComponentKind { Prefix, RootDir, CurDir, ParentDir, Normal };

/// One component of a path. `text` views the caller's path text (for a root
/// implied by a prefix it is empty and placed right after the prefix).
struct Component {
  ComponentKind kind = ComponentKind::Normal;
  std::string_view text;
  /// Set for a `Prefix` component only.
  std::optional<Prefix> prefix;
};

/// Components compare by kind, prefixes as above and names exactly.
bool operator==(const Component& a, const Component& b);

/// The components of `path`, in order. Repeated and trailing separators give no
/// component; "." gives one only at the start of a path without prefix or root
/// (and everywhere in a verbatim path); ".." is always a `ParentDir`.
std::vector<Component> components(std::string_view path, Style style);

/// Whether the path has a root: a separator after its optional prefix, or a
/// prefix that implies one.
bool has_root(std::string_view path, Style style);

/// Whether the path names the same place from any current folder. Windows: a
/// prefix and a root (so "\dir" and "C:dir" are not absolute, "\\server\share"
/// is). POSIX: a leading "/".
bool is_absolute(std::string_view path, Style style);

/// `base` extended by `path` as the style's path join does it: a relative path
/// is appended after a separator ("\" for Windows, none after a bare "C:"); an
/// absolute path, or one with a prefix, replaces `base`; a path with a root but
/// no prefix keeps only the prefix of `base`. On a verbatim `base`, "." and ".."
/// of `path` are resolved, as such paths are not normalised by the system.
std::string join(std::string_view base, std::string_view path, Style style);

/// The path without its last component, when that is a name, "." or "..";
/// none for an empty path and for one that is only a prefix and/or a root.
/// The result views `path`.
std::optional<std::string_view> parent(std::string_view path, Style style);

/// The last component when it is a name; none when it is ".." or there is none.
std::optional<std::string_view> file_name(std::string_view path, Style style);

/// `path` as a folder that names the same place from any current folder of
/// its drive, for a folder the user typed: a path without a root separator
/// after its optional prefix, whose prefix is absent or a plain drive ("C:"),
/// is rebuilt from its components with a root inserted (after the drive, or
/// in front), joined by the style's separator, so repeated and trailing
/// separators go and "/" becomes "\" in the Windows style ("C:" is "C:\",
/// "C:Work" is "C:\Work", "Work\Unity" is "\Work\Unity"; "Work/Unity" is
/// "/Work/Unity" in the POSIX style). Every other path (rooted already, or a
/// share, device or verbatim path) is answered unchanged, and so is "".
std::string rooted(std::string_view path, Style style);

/// Whether two paths have equal components (separators, repeated and trailing
/// separators and non-leading "." do not count; names compare exactly, letter
/// case included, except the letter of a drive prefix).
bool equal(std::string_view a, std::string_view b, Style style);

}  // namespace platform::path
