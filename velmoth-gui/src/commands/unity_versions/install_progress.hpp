#pragma once
// The "unity-install-progress" events of one install or uninstall run, sent
// to every window of the interface:
//
//   {"version":"2022.3.22f1","phase":"downloading","downloaded":1048576,"total":4194304}
//
// The version text names the run (the editor version, or "unity-hub" for the
// Unity Hub install); the phases are "downloading", "verifying",
// "installing", "uninstalling" and "done", and the byte counts are 0 in
// every phase but "downloading". A failed send is dropped: it neither fails
// nor changes the run.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvandel::shell {
class App;
}

namespace orvandel::commands::unity_versions {

/// The version text of the Unity Hub install's events.
inline constexpr std::string_view UNITY_HUB_PROGRESS_VERSION = "unity-hub";

/// Holds no state but the application and the run's version text, so copies
/// may report from several tasks at once. Without an application it sends
/// nothing.
class UnityInstallProgressReporter {
 public:
  UnityInstallProgressReporter(std::shared_ptr<shell::App> app, std::string version)
      : app_(std::move(app)), version_(std::move(version)) {}

  [[nodiscard]] const std::string& version() const { return version_; }

  /// The phase with both counts 0.
  void phase(std::string_view name) const;
  /// "downloading" with the bytes so far and the total (0 when unknown).
  void downloading(std::uint64_t downloaded, std::uint64_t total) const;

 private:
  void send(std::string_view phase, std::uint64_t downloaded, std::uint64_t total) const;

  std::shared_ptr<shell::App> app_;
  std::string version_;
};

}  // namespace orvandel::commands::unity_versions
