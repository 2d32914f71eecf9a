/*
 * Loads the HTTP library at run time and hands its functions out as a table of pointers.
 * `open_curl_library` does the loading and lookup, and `opened` runs it once, adds the global
 * set-up and keeps the table or the failure message in a function-local static. `curl_library` and
 * `curl` both read that one static, the first reporting failure, the second assuming success.
 */
#include <support/http/curl_library.hpp>

#include <dlfcn.h>

#include <fmt/format.h>

namespace support::http::detail {

namespace {

/// The outcome of the first `curl_library`, kept for every later call.
struct Opened {
  std::expected<CurlLibrary, std::string> library;
};

const Opened& opened() {
  // Initialisation of a local static is thread-safe, so callers racing here wait for one run. A
  // failure is kept too: nothing retries the load.
  static const Opened once = [] {
    Opened o{open_curl_library(curl_library_file)};
    if (!o.library) return o;
    const CURLcode code = o.library->global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
      // The message is built before the assignment replaces the table, since `easy_strerror` is
      // called through that table.
      o.library = std::unexpected(fmt::format("the HTTP library {} could not be set up: {}", curl_library_file,
                                              o.library->easy_strerror(code)));
    }
    return o;
  }();
  return once;
}

}  // namespace

std::expected<CurlLibrary, std::string> open_curl_library(const char* file) {
  // Its own symbols stay out of the program's global scope: only the
  // functions below are reached, through this table.
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(
        fmt::format("the HTTP library {} could not be loaded: {}", file, why != nullptr ? why : "unknown reason"));
  }
  CurlLibrary lib{};
  const char* missing = nullptr;
  // `F` is the slot's own pointer type, so the cast follows the field. The name is plain text the
  // compiler can't check against the slot. After the first miss the remaining lookups do nothing,
  // so `missing` keeps the first absent name.
  const auto find = [&]<typename F>(F& slot, const char* name) {
    if (missing != nullptr) return;
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
      missing = name;
      return;
    }
    slot = reinterpret_cast<F>(symbol);
  };
  find(lib.global_init, "curl_global_init");
  find(lib.easy_init, "curl_easy_init");
  find(lib.easy_cleanup, "curl_easy_cleanup");
  find(lib.easy_setopt, "curl_easy_setopt");
  find(lib.easy_getinfo, "curl_easy_getinfo");
  find(lib.easy_perform, "curl_easy_perform");
  find(lib.easy_strerror, "curl_easy_strerror");
  find(lib.slist_append, "curl_slist_append");
  find(lib.slist_free_all, "curl_slist_free_all");
  find(lib.share_init, "curl_share_init");
  find(lib.share_setopt, "curl_share_setopt");
  find(lib.share_cleanup, "curl_share_cleanup");
  find(lib.multi_init, "curl_multi_init");
  find(lib.multi_cleanup, "curl_multi_cleanup");
  find(lib.multi_add_handle, "curl_multi_add_handle");
  find(lib.multi_remove_handle, "curl_multi_remove_handle");
  find(lib.multi_perform, "curl_multi_perform");
  find(lib.multi_info_read, "curl_multi_info_read");
  find(lib.multi_poll, "curl_multi_poll");
  find(lib.multi_strerror, "curl_multi_strerror");
  if (missing != nullptr) {
    ::dlclose(handle);
    return std::unexpected(fmt::format("the HTTP library {} could not be used: it has no function {}", file, missing));
  }
  return lib;
}

std::expected<const CurlLibrary*, std::string> curl_library() {
  const Opened& o = opened();
  if (!o.library) return std::unexpected(o.library.error());
  return &*o.library;
}

// Dereferences without a check, so calling it after a failed load is undefined behaviour.
const CurlLibrary& curl() { return *opened().library; }

}  // namespace support::http::detail
