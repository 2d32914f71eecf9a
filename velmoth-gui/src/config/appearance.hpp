#pragma once
// The appearance and window values of the interface configuration: the
// user's colour theme, the main window's size, the log levels shown and how
// Unity Hub is consulted.
//
// Each reads from the configuration file's reader in its keyed (object) and
// positional (array) form and writes itself as an object with every key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/text/debug.hpp>

namespace orvandel::config {

/// The user's colour theme. The five colours are always present; what the
/// texts look like is the web interface's concern.
struct CustomTheme {
  std::string accent{};
  std::string primary{};
  std::string background{};
  std::string surface{};
  std::string text{};
  std::optional<std::string> secondary{};
  std::optional<std::string> heading{};
  std::optional<std::string> muted_foreground{};
  std::optional<std::string> border{};
  std::optional<std::uint8_t> radius{};
  std::optional<std::string> font_family{};
  std::optional<std::uint8_t> font_scale{};
  std::optional<std::string> theme_id{};

  /// Null is not accepted here: the optional theme of the configuration reads
  /// null itself.
  [[nodiscard]] static support::json::Result<CustomTheme> deserialize(support::json::Reader& r);
  /// The same field rules on an already parsed value (a command argument); an
  /// array of more than 13 elements fails with "invalid length {n}, expected
  /// fewer elements in array".
  [[nodiscard]] static support::json::Result<CustomTheme> from_value(const support::json::Value& v);
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const CustomTheme&, const CustomTheme&) = default;
};

/// `CustomTheme { accent: "..", ..., theme_id: None }`, the fields by their
/// declared names.
void debug_fmt(support::text::DebugWriter& w, const CustomTheme& theme);

/// The saved size of the main window; no bounds of its own.
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  [[nodiscard]] static support::json::Result<WindowSize> deserialize(support::json::Reader& r);
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

/// The log's severities: Error, Warn, Info, Debug, Trace.
using LogLevel = support::log::Level;

/// Reads one level: its name as a string, or an object whose one member is
/// named after it and holds null.
[[nodiscard]] support::json::Result<LogLevel> deserialize_log_level(support::json::Reader& r);
/// Reads the list of levels, in order, repeats kept.
[[nodiscard]] support::json::Result<std::vector<LogLevel>> deserialize_log_level_list(support::json::Reader& r);
/// Writes the level's name.
void serialize_log_level(support::json::Writer& w, LogLevel level);

enum class UnityHubAccessMethod : std::uint8_t { ReadConfig, CallHub };

/// "ReadConfig" or "CallHub".
std::string_view unity_hub_access_method_name(UnityHubAccessMethod method);
[[nodiscard]] support::json::Result<UnityHubAccessMethod> deserialize_unity_hub_access_method(
    support::json::Reader& r);

}  // namespace orvandel::config
