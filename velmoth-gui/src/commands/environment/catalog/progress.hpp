#pragma once
// One progress figure for a catalog build: each of its five activities owns
// a phase of fixed weight and reports the done fraction of its phase with a
// message; a "catalog-progress" event goes out whenever the whole percentage
// or the message changes.
//
//   phase  weight  activity
//   0      0.25    the catalog index download
//   1      0.1     the VPMM index download
//   2      0.3     the repository check
//   3      0.3     the VPMM summaries refresh
//   4      0.05    the merge
//
// Reports are applied and sent one at a time under a short lock, so events
// leave in the order of the state changes. An exception escaping a report
// (an emitter that throws, an allocation failure) breaks the tracker: every
// later report is dropped. Emission failures are ignored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <orvandel/commands/events.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::environment::catalog {

class CatalogSyncProgress {
 public:
  /// What sends one event.
  using Emit = std::function<void(const CatalogProgressPayload&)>;

  /// Sends through `app` (which must outlive the tracker).
  explicit CatalogSyncProgress(shell::App& app);
  explicit CatalogSyncProgress(Emit emit);
  CatalogSyncProgress(const CatalogSyncProgress&) = delete;
  CatalogSyncProgress& operator=(const CatalogSyncProgress&) = delete;

  /// Sets `phase` (0 to 4) to `fraction`, clamped to 0..1, and sends the
  /// percentage when its whole part or the message changed.
  void set_phase(std::size_t phase, float fraction, std::string message);
  /// The same with a borrowed message.
  void set_phase_str(std::size_t phase, float fraction, std::string_view message);

  /// The weighted percentage of `fractions`, in 32-bit floats in a fixed order.
  [[nodiscard]] static float percent_of(const std::array<float, 5>& fractions);

 private:
  void report(std::size_t phase, float fraction, std::string_view message, std::string* owned);

  Emit emit_;
  std::mutex mutex_;
  bool broken_ = false;
  std::string last_message_;
  std::array<float, 5> fractions_{};
  std::int32_t last_percent_ = -1;
};

}  // namespace orvandel::commands::environment::catalog
