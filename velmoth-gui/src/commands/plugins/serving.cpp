/*
 * Builds the responses of the plugin scheme: inject_sdk puts the built-in script into a page, and
 * asset_response wraps a finished body in the fixed headers. asset_response does not look at the
 * content type, so the caller must inject the script beforehand.
 */
#include <orvandel/commands/plugins/serving.hpp>

#include <utility>

namespace orvandel::commands::plugins {

namespace data {
extern const std::string_view sdk_script;
}  // namespace data

std::string_view sdk_script() { return data::sdk_script; }

std::string inject_sdk(std::string_view page) {
  constexpr std::string_view head = "<head>";
  constexpr std::string_view open = "<script>";
  constexpr std::string_view close = "</script>";
  const std::string_view script = data::sdk_script;
  const std::size_t found = page.find(head);
  // In "<html><head>" the tag is found at 6, so the split is at 12, just behind it. Without the
  // tag the split is 0 and the script leads the page.
  const std::size_t split = found == std::string_view::npos ? 0 : found + head.size();
  std::string out;
  out.reserve(page.size() + open.size() + script.size() + close.size());
  out.append(page.substr(0, split));
  out.append(open);
  out.append(script);
  out.append(close);
  out.append(page.substr(split));
  return out;
}

shell::SchemeResponse asset_response(std::uint16_t status, std::string_view content_type, std::string body) {
  shell::SchemeResponse response;
  response.status = status;
  response.headers.reserve(4);
  response.headers.emplace_back("Content-Type", std::string(content_type));
  response.headers.emplace_back("Content-Security-Policy", std::string(plugin_page_policy));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = std::move(body);
  return response;
}

}  // namespace orvandel::commands::plugins
