/*
 * Downloads the Unity Hub program and puts it in place, reporting each step both as text on the
 * call's progress and as phase events. The address is built and checked before anything is
 * announced or created on disk. The download then goes into a folder owned by the run, and a pool
 * task places the file at its destination. Each failure returns at once as a command error, so the
 * "done" phase is sent only after a successful placement.
 */
#include <orvandel/commands/unity_versions/install_hub.hpp>

#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include <platform/unity_installer/unity_installer.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/unity_versions/downloader.hpp>

namespace orvandel::commands::unity_versions {

namespace fs = std::filesystem;
namespace json = support::json;

std::expected<support::url::Url, CommandError> unity_hub_installer_url(const ReleaseServices& services,
                                                                       std::string_view path) {
  std::string text = "https://" + services.unity_hub_installer_host;
  if (services.unity_hub_installer_port) text += fmt::format(":{}", *services.unity_hub_installer_port);
  text += path;
  auto parsed = support::url::Url::parse(text);
  if (!parsed) return std::unexpected(install_failure("Unity Hub download URL is malformed"));
  // The check reads the parsed address because the path is joined as plain text and could change
  // the host. With host "a.example" and path ".b/x" the text parses as host "a.example.b" and is
  // refused.
  const std::string host = parsed->has_host() ? parsed->hostname() : std::string();
  if (parsed->scheme() != "https" || !parsed->has_host() || host != services.unity_hub_installer_host) {
    return std::unexpected(install_failure(
        fmt::format("Refusing to download Unity Hub from untrusted host: {}", parsed->has_host() ? host : "<none>")));
  }
  return std::move(*parsed);
}

std::optional<std::string> hub_installer_path_from_config(std::string_view config_text) {
  auto parsed = json::parse(config_text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* value = parsed->if_object()->find("unityHubInstallerPath");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string path(value->if_string()->view());
  // The path is appended directly after the host or port, so without the leading slash its first
  // characters would become part of them.
  if (!path.starts_with('/')) return std::nullopt;
  return path;
}

std::expected<std::monostate, CommandError> install_unity_hub(const HubInstallServices& services,
                                                              ProgressContext& context,
                                                              const UnityInstallProgressReporter& reporter) {
  auto url = unity_hub_installer_url(services.services, services.installer_path);
  if (!url) return std::unexpected(std::move(url.error()));
  say_install_progress(context, "Installing Unity Hub");

  // This object owns the folder holding the download and must stay in scope until the placement
  // task has been joined.
  auto folder = DownloadFolder::create(services.temporary_folder);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  auto download = folder->claim(fmt::format("orvandel-unity-hub-{}.AppImage", ::getpid()));
  if (!download) return std::unexpected(CommandError::from_error(download.error()));

  auto downloaded = download_with_retry(
      *services.client, *url, *download, services.services.unity_hub_installer_host,
      {.status = [&context](const std::string& text) { say_install_progress(context, text); },
       .downloading = [&reporter](std::uint64_t done, std::uint64_t total) { reporter.downloading(done, total); }},
      {*services.downloads, services.clock, context.stop()});
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));

  say_install_progress(context, "Installing Unity Hub…");
  reporter.phase("installing");
  support::log::info(install_target, "Installing Unity Hub: {} to {}", download->string(),
                     services.destination.string());
  // The task captures local variables by reference, which holds only because the join waits for it
  // before this function can return.
  auto joined = services.blocking
                    ->spawn([&] { return platform::unity_installer::place_unity_hub(*download, services.destination); })
                    .join();
  // A stop request does not interrupt the placement: it is noticed here, after the task has ended,
  // so a cancelled call may already have put the program in place.
  context.check_stop();
  if (!joined)
    return std::unexpected(install_failure(fmt::format("installer task panicked: {}", joined.error().to_string())));
  // There are two layers of result: the outer one says whether the task itself ran through, the
  // inner one whether the placement succeeded.
  if (!*joined) return std::unexpected(CommandError::from_error(joined->error()));

  say_install_progress(context, "Unity Hub installed.");
  reporter.phase("done");
  return std::monostate{};
}

}  // namespace orvandel::commands::unity_versions
