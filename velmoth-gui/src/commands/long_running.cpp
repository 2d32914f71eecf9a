#include <orvandel/commands/long_running.hpp>

#include <orvandel/util/json_object.hpp>

namespace orvandel::commands {

namespace json = support::json;

json::Value UnityBatchResult::to_json() const {
  if (!nonzero_status) return util::json_object({{"type", json::Value("FinishedSuccessfully")}});
  return util::json_object({{"type", json::Value("ExistsWithNonZero")}, {"status", json::Value(*nonzero_status)}});
}

}  // namespace orvandel::commands
