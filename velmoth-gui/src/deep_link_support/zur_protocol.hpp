#pragma once
// The program as the user's handler of `zur:` links: a desktop entry in
// "$XDG_DATA_HOME/applications" that starts the program with "link" and the
// clicked link, and the "x-scheme-handler/zur" default naming it in
// "$XDG_CONFIG_HOME/mimeapps.list" (every other line of that file kept).
// The removal takes both back; a default that names another program's entry
// is left alone.
//
// The executable path goes into the entry's Exec line quoted by the Desktop
// Entry rules, so no path (blanks, quotes, "$", "`", "\", "%", line breaks)
// can add or change an argument.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace orvandel::deep_link_support {

/// The desktop entry's file name.
inline constexpr std::string_view zur_desktop_file_name = "com.orvandel.companion-zur.desktop";
inline constexpr std::string_view zur_mime_type = "x-scheme-handler/zur";

/// Where the registration goes.
struct ZurProtocolPaths {
  std::filesystem::path executable;
  /// The folder of the desktop entry.
  std::filesystem::path applications;
  std::filesystem::path mimeapps_list;
};

/// The running executable and the user's XDG folders ($XDG_DATA_HOME, else
/// ~/.local/share; $XDG_CONFIG_HOME, else ~/.config).
[[nodiscard]] std::expected<ZurProtocolPaths, support::error::IoError> zur_protocol_paths();

/// One argument of an Exec line, quoted and escaped as the Desktop Entry
/// rules say (including the escapes of the string value around it).
[[nodiscard]] std::string quote_exec_argument(std::string_view argument);

/// The desktop entry's text for the program at `executable`.
[[nodiscard]] std::string zur_desktop_entry(std::string_view executable);

/// `mimeapps.list` text with the zur default set to our entry, or with our
/// entry taken out of it; every other line stays as it was.
[[nodiscard]] std::string mimeapps_with_zur_default(std::string_view text);
[[nodiscard]] std::string mimeapps_without_zur_default(std::string_view text);

[[nodiscard]] std::expected<void, support::error::IoError> install_zur_protocol_at(const ZurProtocolPaths& paths);
[[nodiscard]] std::expected<void, support::error::IoError> uninstall_zur_protocol_at(const ZurProtocolPaths& paths);

/// Writes the registration; a failure is logged ("Failed to install zur deep
/// link: {}") and returned.
[[nodiscard]] std::expected<void, support::error::IoError> try_install_zur_protocol();
/// The same, for callers that have nobody to tell of a failure but the log.
void install_zur_protocol();
/// Removes it; a failure (also a registration that is not there) is logged.
void uninstall_zur_protocol();

}  // namespace orvandel::deep_link_support
