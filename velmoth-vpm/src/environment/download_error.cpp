/*
 * Turns a failed download into text and into an I/O error: to_io_error takes its text from
 * message, while the debug form shows the client failure alone.
 */
#include <velmoth_vpm/environment/download_error.hpp>

#include <fmt/format.h>

#include <support/text/debug.hpp>

namespace velmoth_vpm::environment {

std::string DownloadError::message() const {
  if (url.empty()) return client_error.to_string();
  return fmt::format("{} ({})", client_error.to_string(), url);
}

support::error::IoError DownloadError::to_io_error() const {
  return support::error::IoError(client_error.kind, message());
}

void debug_fmt(support::text::DebugWriter& w, const DownloadError& e) { w.value(e.client_error); }

}  // namespace velmoth_vpm::environment
