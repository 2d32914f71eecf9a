#pragma once
// The application context: the one immutable record the shell builds the
// running application from. Every value is fixed when the program is built.
//
//   auto context = create_app_context_on_thread(embedded_assets_copy());
//   if (!context) { ... }   // start-up stops

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <support/url/url.hpp>
#include <velmoth_vpm/version/version.hpp>

#include <orvandel/context/acl.hpp>
#include <orvandel/context/assets.hpp>
#include <orvandel/context/csp.hpp>

namespace orvandel::context {

inline constexpr std::string_view identifier = "com.orvandel.companion";
inline constexpr std::string_view product_name = "Orvandel";
inline constexpr std::string_view version_text = "1.2.3";
/// The label of the one window start-up creates.
inline constexpr std::string_view main_window_label = "main";

/// Page scripts reach the bridge directly; no isolation frame in between.
enum class Pattern { Direct };

struct Config {
  std::string identifier;
  std::string product_name;
  bool global_script_interface = true;
  CspPolicy csp;
  CspPolicy dev_csp;
  bool freeze_prototype = false;
  std::vector<std::string> unmodifiable_csp_directives;
  std::vector<std::string> asset_scope;
  Pattern pattern = Pattern::Direct;
  std::optional<support::url::Url> dev_url;
  /// The built interface folder, relative to the configuration.
  std::string frontend_dist;
};

struct PackageInfo {
  std::string name;
  velmoth_vpm::version::Version version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

/// 32 by 32 RGBA pixels, rows top to bottom.
using WindowIcon = std::array<std::uint8_t, 32 * 32 * 4>;

struct AppContext {
  Config config;
  AssetTable assets;
  WindowIcon default_window_icon{};
  PackageInfo package_info;
  Pattern pattern = Pattern::Direct;
  const std::vector<CapabilityEntry>* capability = nullptr;
};

struct ContextError {
  std::string message;
};

/// The program's logo drawn at 32 by 32: a pale hexagonal frame around a
/// dark cube that carries a white four-pointed star.
WindowIcon draw_window_icon();

/// Creates the context on the calling thread.
[[nodiscard]] std::expected<AppContext, ContextError> create_app_context(AssetTable assets);

/// Creates the context on a thread of its own with an 8 MiB stack and waits
/// for it. "unable to create thread with 8MiB stack" when that thread cannot
/// start; a failed creation answers its error (start-up then writes
/// `context_failure_line` to standard error and exits with 101).
[[nodiscard]] std::expected<AppContext, ContextError> create_app_context_on_thread(AssetTable assets);

inline constexpr std::string_view context_failure_line = "the generated application context failed during creation";
inline constexpr int context_failure_status = 101;

}  // namespace orvandel::context
