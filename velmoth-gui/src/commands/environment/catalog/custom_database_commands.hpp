#pragma once
// The user's custom package databases:
//
//   custom_database_list         (none);  [CustomDatabaseInfo]
//   custom_database_add          (name, url, headerName?, headerValue?);  CustomDatabaseInfo
//   custom_database_remove       (id);  null
//   custom_database_set_enabled  (id, enabled);  null
//
// Adding downloads the listing once, outside the configuration lock, before
// anything is stored; the address must be new (exact text) both before the
// download and again under the lock. A header goes only to an https address
// or to this machine. Every saved change removes the catalog cache file, so
// the next catalog request builds the catalog anew. Header values never
// leave the native side and never reach a log record.

#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::catalog {

inline constexpr std::string_view header_needs_https_message = "A header is only sent to an https:// listing.";

/// The four commands above; file work runs on `blocking`.
void define_custom_database_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::catalog
