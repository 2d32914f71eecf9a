/*
 * Builds file URIs, asks a file manager over D-Bus to show items, and starts programs without
 * waiting for them. The D-Bus path first checks cheaply that a session bus exists, then connects
 * and makes one blocking call. Failures from GLib and from process starts both reach the caller as
 * IoError values.
 */
#include <platform/os/file_manager.hpp>

#include <sys/stat.h>

#include <cstdlib>

#include <fmt/format.h>
#include <gio/gio.h>

#include <platform/os/trash.hpp>
#include <platform/process/process.hpp>

namespace platform::os {

using support::error::ErrorKind;
using support::error::IoError;

std::string file_uri(const std::filesystem::path& absolute) { return "file://" + trash_info_path(absolute.string()); }

namespace {

// Whether a session bus can be reached without starting one: an address in
// the environment, or the bus socket of the user's runtime folder. (Left to
// itself GIO would try to launch a bus.)
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A set address counts as known without a connection attempt; a stale one shows up later as a
  // g_bus_get_sync failure.
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st{};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::expected<void, IoError> show_items_on_session_bus(const std::vector<std::string>& uris) {
  if (!session_bus_known()) return std::unexpected(IoError(ErrorKind::NotFound, "no session bus"));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    // The text belongs to the GError, so it is copied before the error is freed.
    std::string message = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unexpected(IoError(ErrorKind::NotFound, "session bus unavailable: " + message));
  }
  GVariantBuilder items;
  // The explicit "as" type keeps the array valid when there are no URIs to add.
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  // Consumes the floating parameter tuple, and with it the builder's contents, so neither is freed
  // here. Blocks for at most 5000 ms.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::string message = error ? error->message : "no reply";
    if (error) g_error_free(error);
    return std::unexpected(IoError(ErrorKind::Other, "ShowItems failed: " + message));
  }
  g_variant_unref(reply);
  return {};
}

std::expected<void, IoError> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(IoError(ErrorKind::InvalidInput, "no program to start"));
  auto started = process::spawn_detached(process::Command{
      .program = argv[0],
      .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
      .search_path = true,
      .in = process::Stdio::Inherit,
      .out = process::Stdio::Inherit,
      .err = process::Stdio::Inherit,
  });
  if (!started) return std::unexpected(std::move(started.error()));
  return {};
}

}  // namespace platform::os
