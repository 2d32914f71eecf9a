#pragma once
// A failed request of the HTTP client, together with the address it was sent
// to, as the environment reports a failed download.

#include <string>

#include <support/error/error.hpp>

namespace velmoth_vpm::environment {

struct DownloadError {
  /// The HTTP client's own failure.
  support::error::IoError client_error;
  /// The text of the request URL.
  std::string url;

  /// "{client failure} ({url})"; the client failure alone when no URL is known.
  [[nodiscard]] std::string message() const;

  /// The I/O error this failure travels in: the client failure's kind and the
  /// message above.
  [[nodiscard]] support::error::IoError to_io_error() const;
};

/// The debug form of the wrapped client failure (the URL is not shown).
void debug_fmt(support::text::DebugWriter& w, const DownloadError& e);

}  // namespace velmoth_vpm::environment
