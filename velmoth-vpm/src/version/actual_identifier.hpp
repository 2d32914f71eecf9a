#pragma once
// The identifier lists of a version: its prerelease and its build metadata,
// the reader of such lists and the prerelease order.

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <velmoth_vpm/version/parsing_buf.hpp>

namespace velmoth_vpm::version {

/// Whether an identifier that starts with "0" may hold a letter or "-".
enum class LeadingZeros : bool { Allowed, Rejected };

/// Reads a list of identifiers (runs of ASCII letters, digits and "-")
/// separated by "." from the front of `buf` and returns its exact text; the
/// character after the list stays in `buf`. With `LeadingZeros::Rejected`, an
/// identifier that starts with "0" and holds a letter or "-" is `Invalid`;
/// all-digit identifiers such as "01" are always accepted.
[[nodiscard]] std::expected<std::string_view, ParseVersionError> read_identifiers(ParsingBuf& buf,
                                                                    LeadingZeros rule);

/// The text of an identifier list in one machine word, since every version
/// of a listing holds two of them and nearly all are empty. Empty is all
/// zero bytes; up to 7 bytes sit inline (the first byte holds the length
/// times two plus one, so it is odd); a longer text lives in a block of its
/// own (its length, then the bytes), whose address, being aligned, is even.
class IdentifierText {
 public:
  IdentifierText() noexcept = default;
  explicit IdentifierText(std::string_view text) { assign(text); }
  IdentifierText(const IdentifierText& other) { assign(other.view()); }
  IdentifierText(IdentifierText&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
  IdentifierText& operator=(const IdentifierText& other) {
    if (this != &other) {
      IdentifierText copy(other);
      std::swap(word_, copy.word_);
    }
    return *this;
  }
  IdentifierText& operator=(IdentifierText&& other) noexcept {
    if (this != &other) {
      release();
      word_ = std::exchange(other.word_, 0);
    }
    return *this;
  }
  ~IdentifierText() { release(); }

  [[nodiscard]] bool empty() const noexcept { return word_ == 0; }
  [[nodiscard]] std::string_view view() const noexcept {
    // Never a null pointer, as from an empty std::string: callers hand the
    // bytes to memcpy.
    if (word_ == 0) return "";
    if ((word_ & 1U) != 0) {
      return {reinterpret_cast<const char*>(&word_) + 1, static_cast<std::size_t>((word_ & 0xFFU) >> 1)};
    }
    const char* block = block_of(word_);
    std::uint32_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return {block + sizeof size, size};
  }

  friend bool operator==(const IdentifierText& a, const IdentifierText& b) noexcept { return a.view() == b.view(); }

 private:
  static_assert(std::endian::native == std::endian::little, "the inline length is the word's first byte");
  static constexpr std::size_t kInline = sizeof(std::uintptr_t) - 1;

  static char* block_of(std::uintptr_t word) noexcept { return reinterpret_cast<char*>(word); }

  void assign(std::string_view text) {
    if (text.empty()) return;
    if (text.size() <= kInline) {
      std::uintptr_t word = (text.size() << 1) | 1U;
      std::memcpy(reinterpret_cast<char*>(&word) + 1, text.data(), text.size());
      word_ = word;
      return;
    }
    const auto size = static_cast<std::uint32_t>(text.size());
    char* block = new char[sizeof size + text.size()];
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, text.data(), text.size());
    word_ = reinterpret_cast<std::uintptr_t>(block);
  }
  void release() noexcept {
    if (word_ != 0 && (word_ & 1U) == 0) delete[] block_of(word_);
    word_ = 0;
  }

  std::uintptr_t word_ = 0;
};

/// The prerelease of a version: one or more identifiers joined by ".", kept
/// exactly as written. Empty means the version has none; there is no
/// present-but-empty prerelease.
class Prerelease {
 public:
  Prerelease() = default;

  /// The whole of `text` as an identifier list (leading zeros rejected);
  /// text left after the list is `Invalid`. The empty text is `UnexpectedEnd`.
  [[nodiscard]] static std::expected<Prerelease, ParseVersionError> parse(std::string_view text);

  [[nodiscard]] std::string_view as_str() const { return text_.view(); }
  [[nodiscard]] bool empty() const { return text_.empty(); }

  friend bool operator==(const Prerelease&, const Prerelease&) = default;

 private:
  friend struct Version;
  friend struct PartialVersion;
  explicit Prerelease(std::string_view checked) : text_(checked) {}
  IdentifierText text_;
};

/// The build metadata of a version: one or more identifiers joined by ".",
/// kept exactly as written; empty when absent. It never takes part in the
/// order of versions.
class BuildMetadata {
 public:
  BuildMetadata() = default;

  /// The whole of `text` as an identifier list (leading zeros allowed);
  /// text left after the list is `Invalid`.
  [[nodiscard]] static std::expected<BuildMetadata, ParseVersionError> parse(std::string_view text);

  [[nodiscard]] std::string_view as_str() const { return text_.view(); }
  [[nodiscard]] bool empty() const { return text_.empty(); }

  friend bool operator==(const BuildMetadata&, const BuildMetadata&) = default;

 private:
  friend struct Version;
  friend struct PartialVersion;
  explicit BuildMetadata(std::string_view checked) : text_(checked) {}
  IdentifierText text_;
};

/// 'Prerelease(alpha.1)' and 'BuildMetadata(build.5)': the text unquoted,
/// nothing between the parentheses when absent.
void debug_fmt(support::text::DebugWriter& w, const Prerelease& p);
void debug_fmt(support::text::DebugWriter& w, const BuildMetadata& b);

/// The order of prereleases: a release (empty) ranks above every prerelease;
/// otherwise identifier by identifier, an all-digit identifier below any
/// other, two all-digit ones longer-is-greater and then byte by byte (so "01"
/// ranks above "2"), two others byte by byte with a prefix first; when all
/// pairs are equal, more identifiers rank higher. Equal exactly when the texts
/// are equal.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b);
inline std::strong_ordering compare_prerelease(const Prerelease& a, const Prerelease& b) {
  return compare_prerelease(a.as_str(), b.as_str());
}

}  // namespace velmoth_vpm::version

template <>
struct fmt::formatter<velmoth_vpm::version::Prerelease> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::Prerelease& p, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(p.as_str(), ctx);
  }
};

template <>
struct fmt::formatter<velmoth_vpm::version::BuildMetadata> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::BuildMetadata& b, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(b.as_str(), ctx);
  }
};
