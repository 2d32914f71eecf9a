/*
 * Turns the outcome of a Unity batch run into a tagged JSON object; only the nonzero case carries
 * `status`, as a string.
 */
#include <orvandel/commands/long_running.hpp>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands {

namespace json = support::json;

json::Value UnityBatchResult::to_json() const {
  if (!nonzero_status) return utils::json_object({{"type", json::Value("FinishedSuccessfully")}});
  return utils::json_object({{"type", json::Value("ExistsWithNonZero")}, {"status", json::Value(*nonzero_status)}});
}

}  // namespace orvandel::commands
