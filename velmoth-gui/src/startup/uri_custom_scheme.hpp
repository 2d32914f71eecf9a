#pragma once
// The program's own URI scheme "velmoth". It serves one resource, the
// start-up information script "/global-info.js", which sets
// `globalThis.velmothGlobalInfo` to the facts the interface reads when it
// starts; every other request is answered 404.
//
//   velmoth://localhost/global-info.js   200, application/javascript
//   velmoth://localhost/other            404 "bad url"
//   other-scheme://...                   404 "bad sceme"
//
// On this system the script reports the real operating system ("Linux"),
// the machine's architecture and the system's description.

#include <string>
#include <string_view>
#include <vector>

#include <orvandel/shell/app.hpp>

namespace orvandel::startup::uri_custom_scheme {

/// The target the scheme has always logged on; log filters name it.
inline constexpr std::string_view uri_custom_scheme_target = "orvandel::commands::uri_custom_scheme";

/// The start-up information, written with its keys in this order.
struct GlobalInfo {
  std::string language;
  std::string version;
  std::string orvandel_version;
  std::string commit_hash;
  std::string os_type;
  std::string arch;
  std::string os_info;
  std::string webview_version;
  std::string app_data;
  std::vector<std::string> default_unity_arguments;
  std::string vpm_home_folder;
  bool check_for_updates = true;
  bool should_install_deep_link = true;
};

/// "globalThis.velmothGlobalInfo = " and the record as compact JSON, with
/// nothing after the closing brace.
[[nodiscard]] std::string global_info_script(const GlobalInfo& info);

/// The source revision the program was built from (40 hexadecimal digits).
[[nodiscard]] std::string_view commit_hash();
/// The machine architecture as the kernel names it ("x86_64").
[[nodiscard]] std::string machine_arch();
/// The parent of the local application data folder, found on the first call
/// and kept for the run; empty when there is none.
[[nodiscard]] const std::string& app_data_folder();

/// The scheme's handler: logs the request and answers it once.
void handle_request(shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder);

/// The 200 answer with the script, from the application's managed
/// environment and interface configuration.
[[nodiscard]] shell::SchemeResponse global_info_js(shell::App& app);

/// The scheme and the path (before any query or fragment, "/" when empty)
/// of a request URI, taken as text; no scheme gives an empty scheme.
struct UriParts {
  std::string_view scheme;
  std::string_view path;
};
[[nodiscard]] UriParts split_uri(std::string_view uri);

}  // namespace orvandel::startup::uri_custom_scheme
