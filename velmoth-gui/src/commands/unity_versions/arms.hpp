#pragma once
// The Unity editor commands of the Installs page, defined at once:
// `unity_versions_available`, `unity_modules_for_version`,
// `unity_get_installed_modules` and `unity_installed_modules_map`.
//
// The release commands need the managed `SharedHttpClient`. They ask the
// release service of the managed `ReleaseServices` when one is managed (tests,
// the interface's test host), else Unity's own. They read the overrides of
// the platform asked for ("unityReleasePlatform", "unityInstallerTypes") from
// the interface configuration's file when `GuiConfigState` is managed.

#include <support/tasks/clock.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_versions {

struct UnityVersionsOptions {
  /// The clock that ages the release list.
  support::tasks::Clock clock{};
};

/// Defines the four commands. File work runs on `blocking`, which must
/// outlive every call; the release list lives as long as the dispatcher's
/// arms.
void define_unity_versions_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                UnityVersionsOptions options = {});

}  // namespace orvandel::commands::unity_versions
