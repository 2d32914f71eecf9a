#pragma once
// Unity editor versions ("2019.4.31f1", "2022.3.22f1c1") and the minimum
// editor version a package asks for ("2019.4").

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/text/debug.hpp>

namespace velmoth_vpm::version {

/// The release channel of an editor version, stored as 0 to 5.
enum class UnityChannel : std::uint8_t {
  Alpha = 0,         // "a"
  Beta = 1,          // "b"
  Final = 2,         // "f"
  China = 3,         // "c", ranks with "f"
  Patch = 4,         // "p"
  Experimental = 5,  // "x"
};

/// The channel's letter.
char channel_letter(UnityChannel channel);

/// A full editor version: major.minor.revision, a channel letter, an
/// increment and an optional China increment (1 to 255; 0 means none).
///
/// Two notions of sameness, on purpose:
/// - `operator==` (and `std::hash`) compare major, minor, revision, the
///   channel's place in the order (f and c alike), the increment and the China
///   increment; so equal values always hash alike.
/// - `cmp` is the order of editor versions, which also ignores the China
///   increment: 2019.4.31f1 and 2019.4.31f1c1 are unequal but neither is
///   before the other. There are no relational operators; sort with `cmp`.
struct UnityVersion {
  std::uint16_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t revision = 0;
  UnityChannel channel = UnityChannel::Final;
  std::uint8_t increment = 0;
  std::uint8_t china_increment = 0;

  /// "2019.4.31f1", "2022.3.22f1c1"; anything from a "-" after the increment
  /// on is ignored. Nothing is trimmed. Nothing when the text is not an editor
  /// version or a number does not fit its field.
  static std::optional<UnityVersion> parse(std::string_view text);

  /// The order: major, minor, revision, then the channel (a < b < f = c < p
  /// < x), then the increment. The China increment takes no part.
  static std::weak_ordering cmp(const UnityVersion& a, const UnityVersion& b);

  /// "2019.4.31f1", with "c" and the China increment when there is one.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const UnityVersion& a, const UnityVersion& b);
};

/// The minimum editor version of a package: a major and a minor number.
struct PartialUnityVersion {
  std::uint16_t major = 0;
  std::uint8_t minor = 0;

  /// "major" or "major.minor", each part trimmed of Unicode White_Space; the
  /// minor is 0 when there is no ".". Nothing when a part is empty, not a
  /// number or too large.
  static std::optional<PartialUnityVersion> parse(std::string_view text);

  /// The strict reader of a manifest's minimum Unity version (null and an
  /// absent key are the caller's): a JSON string in the form `parse` takes.
  /// Another kind of value fails with the invalid-type failure, a string
  /// that `parse` refuses with the invalid-value failure quoting it, both
  /// expecting "unity version (major or major.minor)".
  [[nodiscard]] static support::json::Result<PartialUnityVersion> deserialize(const support::json::Value& value);

  friend bool operator==(const PartialUnityVersion&, const PartialUnityVersion&) = default;
};

/// 'PartialUnityVersion(2019, 4)'.
void debug_fmt(support::text::DebugWriter& w, const PartialUnityVersion& v);

}  // namespace velmoth_vpm::version

template <>
struct std::hash<velmoth_vpm::version::UnityVersion> {
  std::size_t operator()(const velmoth_vpm::version::UnityVersion& v) const noexcept;
};

template <>
struct fmt::formatter<velmoth_vpm::version::UnityVersion> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::UnityVersion& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.to_string(), ctx);
  }
};
