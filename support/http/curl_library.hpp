#pragma once

// The HTTP library, opened when the program first makes a request rather
// than at its start: the library and the TLS, LDAP, SSH and RTMP libraries it
// needs are a twelfth of the libraries the program would otherwise load
// before `main`, and every one of them makes each symbol lookup of the start
// a little longer.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace support::http::detail {

/// The library's functions that the client calls.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_strerror) multi_strerror;
};

/// The file the library is opened from (its ABI's soname).
inline constexpr const char* curl_library_file = "libcurl.so.4";

/// Opens the library file `file` (found as the dynamic loader finds
/// libraries) and looks its functions up; it stays open for the life of the
/// process. On failure, a message that names the file and why it could not
/// be used (not found, or a function missing from it).
[[nodiscard]] std::expected<CurlLibrary, std::string> open_curl_library(const char* file);

/// The library of `curl_library_file`, opened and set up (`curl_global_init`)
/// on the first call from any thread; every later call gives the same
/// outcome.
[[nodiscard]] std::expected<const CurlLibrary*, std::string> curl_library();

/// The library `curl_library` opened. Only for code that holds a handle of
/// it, and so runs after a successful `curl_library`.
[[nodiscard]] const CurlLibrary& curl();

}  // namespace support::http::detail
