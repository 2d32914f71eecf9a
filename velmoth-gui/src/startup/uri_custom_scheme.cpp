/*
 * Answers the scheme's requests: the URI is split as text, scheme and path are checked in that
 * order, and a match fills a record from the application's managed states and writes it out as a
 * JavaScript assignment. The record is built anew for each request; only the data folder is
 * remembered between them. A managed state that is absent does not fail the request, since its
 * field then gets a default or stays empty.
 */
#include <orvandel/startup/uri_custom_scheme.hpp>

#include <sys/utsname.h>

#include <mutex>

#include <platform/known_folder/known_folder.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/context/app_context.hpp>
#include <orvandel/os/os.hpp>
#include <orvandel/state/gui_config_state.hpp>

#ifndef ORVANDEL_COMMIT_HASH
#define ORVANDEL_COMMIT_HASH "0000000000000000000000000000000000000000"
#endif

namespace orvandel::startup::uri_custom_scheme {

namespace json = support::json;

// The writer appends to `out` itself, so the assignment's left side must be in place before the
// object begins.
std::string global_info_script(const GlobalInfo& info) {
  std::string out = "globalThis.velmothGlobalInfo = ";
  json::Writer w(out);
  w.begin_object();
  w.key("language").string(info.language);
  w.key("version").string(info.version);
  w.key("orvandelVersion").string(info.orvandel_version);
  w.key("commitHash").string(info.commit_hash);
  w.key("osType").string(info.os_type);
  w.key("arch").string(info.arch);
  w.key("osInfo").string(info.os_info);
  w.key("webviewVersion").string(info.webview_version);
  w.key("appData").string(info.app_data);
  // Written even when the list is empty, as it is from `global_info_js`, so the script's reader
  // finds an array.
  w.key("defaultUnityArguments").begin_array();
  for (const auto& a : info.default_unity_arguments) w.string(a);
  w.end_array();
  w.key("vpmHomeFolder").string(info.vpm_home_folder);
  w.key("checkForUpdates").boolean(info.check_for_updates);
  w.key("shouldInstallDeepLink").boolean(info.should_install_deep_link);
  w.end_object();
  return out;
}

std::string_view commit_hash() { return ORVANDEL_COMMIT_HASH; }

std::string machine_arch() {
  struct utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return name.machine;
}

const std::string& app_data_folder() {
  // Initialised once even when threads race to the first call; a later change of the folder is not
  // noticed.
  static const std::string folder = [] {
    auto local = platform::known_folder::local_app_data();
    if (!local) return std::string();
    const auto parent = local->parent_path();
    // The parent of "/" is "/" again and that of a bare name is empty; both count as no folder.
    if (parent.empty() || parent == *local) return std::string();
    return parent.string();
  }();
  return folder;
}

// Both parts are views into `uri`, whose text must outlive them.
UriParts split_uri(std::string_view uri) {
  UriParts parts;
  const auto colon = uri.find(':');
  const auto first_stop = uri.find_first_of("/?#");
  // A colon after the first "/", "?" or "#" belongs to a later part: "/a:b" has its colon at 2 but
  // a stop at 0, so no scheme.
  if (colon == std::string_view::npos || colon == 0 || (first_stop != std::string_view::npos && first_stop < colon)) {
    parts.scheme = {};
    return parts;
  }
  parts.scheme = uri.substr(0, colon);
  std::string_view rest = uri.substr(colon + 1);
  // Skips the host unchecked: "//localhost/global-info.js?x=1" is cut at index 11, leaving
  // "/global-info.js?x=1", and the next step drops the query.
  if (rest.starts_with("//")) {
    const auto end = rest.find_first_of("/?#", 2);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  parts.path = rest.empty() ? std::string_view("/") : rest;
  return parts;
}

shell::SchemeResponse global_info_js(shell::App& app) {
  GlobalInfo info;
  if (const auto* gui = app.try_state<state::GuiConfigState>()) {
    info.language = gui->get()->config.language;
  } else {
    info.language = config::GuiConfig::default_language();
  }
  info.version = std::string(context::version_text);
  info.orvandel_version = std::string(context::version_text);
  info.commit_hash = std::string(commit_hash());
  info.os_type = "Linux";
  info.arch = machine_arch();
  info.os_info = os::os_info();
  info.webview_version = app.webview_version();
  if (info.webview_version.empty()) info.webview_version = "unknown";
  info.app_data = app_data_folder();
  if (const auto* io = app.try_state<velmoth_vpm::io::DefaultEnvironmentIo>()) {
    // Joining an empty name makes the path end in a separator.
    info.vpm_home_folder = (io->root() / "").string();
  }
  return shell::SchemeResponse{200, {{"content-type", "application/javascript"}}, global_info_script(info)};
}

void handle_request(shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder) {
  support::log::info(uri_custom_scheme_target, "recived request: {}", request.uri);
  const auto parts = split_uri(request.uri);
  // The comparison is exact, so a scheme in capitals is refused.
  if (parts.scheme != "velmoth") {
    responder.respond(shell::SchemeResponse{404, {}, "bad sceme"});
    return;
  }
  if (parts.path != "/global-info.js") {
    responder.respond(shell::SchemeResponse{404, {}, "bad url"});
    return;
  }
  responder.respond(global_info_js(app));
}

}  // namespace orvandel::startup::uri_custom_scheme
