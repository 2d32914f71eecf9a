/*
 * Turns the done fractions of five phases into one weighted percentage and hands it to an emitter.
 * Both setters go through report, which updates the shared state and emits while holding the
 * mutex. The mutex is not recursive, so an emitter must not report to the same tracker.
 */
#include <orvandel/commands/environment/catalog/progress.hpp>

#include <cmath>
#include <utility>

namespace orvandel::commands::environment::catalog {

CatalogSyncProgress::CatalogSyncProgress(shell::App& app)
    : emit_([&app](const CatalogProgressPayload& payload) { (void)emit_catalog_progress_event(app, payload); }) {}

CatalogSyncProgress::CatalogSyncProgress(Emit emit) : emit_(std::move(emit)) {}

float CatalogSyncProgress::percent_of(const std::array<float, 5>& f) {
  // This order decides the last bits (35.600002 for f0 = f1 = 1, f2 = 0.02).
  float s = f[1] * 0.1f + f[0] * 0.25f;
  s = s + f[2] * 0.3f;
  s = s + f[3] * 0.3f;
  return (f[4] * 0.05f + s) * 100.0f;
}

void CatalogSyncProgress::set_phase(std::size_t phase, float fraction, std::string message) {
  // The view and the pointer name the same string: report compares through the view first and
  // moves the string out only after that.
  report(phase, fraction, message, &message);
}

void CatalogSyncProgress::set_phase_str(std::size_t phase, float fraction, std::string_view message) {
  report(phase, fraction, message, nullptr);
}

void CatalogSyncProgress::report(std::size_t phase, float fraction, std::string_view message, std::string* owned) {
  std::lock_guard lock(mutex_);
  if (broken_ || phase >= fractions_.size()) return;
  try {
    fractions_[phase] = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    const float percent = percent_of(fractions_);
    const auto whole = static_cast<std::int32_t>(std::floor(percent));
    // The new fraction is kept even when nothing is sent. Going from 35.2 to 35.9 with the same
    // message stays silent; the initial -1 lets the first report out even at 0 percent.
    if (whole == last_percent_ && message == last_message_) return;
    last_percent_ = whole;
    if (owned != nullptr) {
      last_message_ = std::move(*owned);
    } else {
      last_message_.assign(message);
    }
    emit_(CatalogProgressPayload{percent, last_message_});
  } catch (...) {
    broken_ = true;
    throw;
  }
}

}  // namespace orvandel::commands::environment::catalog
