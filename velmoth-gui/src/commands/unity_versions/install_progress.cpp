#include <orvandel/commands/unity_versions/install_progress.hpp>

#include <orvandel/commands/events.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::unity_versions {

void UnityInstallProgressReporter::phase(std::string_view name) const { send(name, 0, 0); }

void UnityInstallProgressReporter::downloading(std::uint64_t downloaded, std::uint64_t total) const {
  send("downloading", downloaded, total);
}

void UnityInstallProgressReporter::send(std::string_view phase, std::uint64_t downloaded, std::uint64_t total) const {
  if (!app_) return;
  // A failed send is dropped: the run goes on whether the page heard it or not.
  const auto sent = emit_unity_install_progress_event(*app_, {version_, std::string(phase), downloaded, total});
  (void)sent;
}

}  // namespace orvandel::commands::unity_versions
