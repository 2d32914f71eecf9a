/*
 * Assembles the application context from constants, the content policies, the asset table and the
 * shared command table, and draws the window icon pixel by pixel. Creation stops at the first
 * value that does not parse and returns an error in place of a partly filled context. The threaded
 * variant runs the same creation on a larger stack, passing input and result through a job record
 * on the caller's stack.
 */
#include <orvandel/context/app_context.hpp>

#include <pthread.h>

#include <cmath>
#include <optional>

#include <orvandel/context/asset_scope.hpp>

namespace orvandel::context {

namespace {

// Writes one opaque pixel, four bytes each, row after row: x = 1, y = 2 starts at (2 * 32 + 1) * 4
// = 260. Nothing checks the range, so x and y must stay within 0 to 31.
void put(WindowIcon& icon, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const auto i = static_cast<std::size_t>((y * 32 + x) * 4);
  icon[i] = r;
  icon[i + 1] = g;
  icon[i + 2] = b;
  icon[i + 3] = 255;
}

/// Distance-style test for a regular hexagon (pointy top) of radius `r`.
bool in_hexagon(double x, double y, double r) {
  // Taking absolute values folds the shape into one quadrant, leaving two edges to test. For r =
  // 13 the upright side lies at about 11.26, and the slanted edge falls from 13 at the centre to
  // 6.5 at that side.
  const double ax = std::abs(x), ay = std::abs(y);
  const double s = std::sqrt(3.0) / 2.0;
  return ax <= r * s && ay <= r - ax / std::sqrt(3.0);
}

}  // namespace

WindowIcon draw_window_icon() {
  WindowIcon icon{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Measures from the pixel's centre, so columns 0 and 31 give -15.5 and 15.5 and the drawing
      // is symmetric.
      const double cx = x + 0.5 - 16, cy = y + 0.5 - 16;
      if (in_hexagon(cx, cy, 15.5) && !in_hexagon(cx, cy, 13.0)) put(icon, x, y, 0xe6, 0xe9, 0xf0);  // frame
      // Drawn before the star, which overwrites part of it. The farthest pixel centre, (7.5, 7.5),
      // is still inside the inner hexagon, so the square never covers the frame. Pixels that no
      // shape touches keep their zero bytes and stay transparent.
      if (std::abs(cx) <= 8 && std::abs(cy) <= 8) {
        put(icon, x, y, 0x1d, 0x20, 0x2b);  // cube face
        // Four-pointed star: |x|^0.5 + |y|^0.5 under a bound.
        if (std::sqrt(std::abs(cx)) + std::sqrt(std::abs(cy)) <= 2.3) put(icon, x, y, 0xff, 0xff, 0xff);
      }
    }
  }
  return icon;
}

std::expected<AppContext, ContextError> create_app_context(AssetTable assets) {
  AppContext context;
  context.config.csp = production_policy();
  context.config.dev_csp = development_policy();
  context.config.unmodifiable_csp_directives = unmodifiable_directives();
  context.config.asset_scope = asset_scope();
  auto dev_url = support::url::Url::parse(dev_server_url);
  if (!dev_url) return std::unexpected(ContextError{"the development URL does not parse"});
  context.config.dev_url.emplace(std::move(*dev_url));
  context.config.frontend_dist = "out";
  context.config.identifier = std::string(identifier);
  context.config.product_name = std::string(product_name);
  context.assets = std::move(assets);
  auto version = velmoth_vpm::version::Version::parse(version_text);
  if (!version) return std::unexpected(ContextError{"the package version does not parse"});
  context.package_info = PackageInfo{std::string(product_name), std::move(*version), "Orvandel developers",
                                     "Orvandel \xe2\x80\x94 a fast, low-memory desktop client for VIRoze's VPM",
                                     "velmoth-gui"};
  // Points at the table owned by resolved_capability(); the context does not own it and must not
  // free it.
  context.capability = &resolved_capability();
  for (const auto& entry : *context.capability) {
    for (const auto& grant : entry.grants) {
      for (const auto& window : grant.windows) {
        if (!glob_match(window, window)) return std::unexpected(ContextError{"a window pattern does not compile"});
      }
    }
  }
  context.default_window_icon = draw_window_icon();
  context.pattern = Pattern::Direct;
  return context;
}

std::expected<AppContext, ContextError> create_app_context_on_thread(AssetTable assets) {
  struct Job {
    AssetTable assets;
    std::optional<std::expected<AppContext, ContextError>> result;
  } job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        j->result = create_app_context(std::move(j->assets));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // No thread ran in this case, so there is nothing to join and job.result is still empty.
  if (started != 0) return std::unexpected(ContextError{"unable to create thread with 8MiB stack"});
  pthread_join(thread, nullptr);
  // The join guarantees that the thread has finished writing the result, so the optional holds a
  // value here, be it a context or an error.
  return std::move(*job.result);
}

}  // namespace orvandel::context
