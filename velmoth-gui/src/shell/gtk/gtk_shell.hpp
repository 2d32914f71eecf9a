#pragma once
// The window system of the running program: GTK3 windows with one
// WebKitGTK web view each, behind the shell API.
//
//   auto shell = gtk::GtkShell::create(context, {});   // fails without a display
//   auto app = (*shell)->app();
//   app->set_command_handler(...);
//   app->set_setup_hook([](shell::App& app) { app.create_window(options); });
//   return (*shell)->run();                             // the exit code
//
// The interface is served on the app scheme ("orvandel-app://localhost/")
// from the context's asset table, with the page policy on every document;
// local pictures on "asset://localhost/<path>" within the asset scope; the
// schemes "velmoth" and "orvandel-plugin" by the handlers the program
// registers on the application (none: 404). Only documents of the app origin
// (those the window's `allow_navigation` accepts, when it has one) load into
// a web view's top frame, and only they hold the bridge and receive the
// program's events; plugin pages load in frames inside them. The bridge's
// native end and the page's token live in a script world of their own that
// page scripts cannot reach (see bridge_script.hpp). A window never opens
// larger than the work area of its monitor.
//
// Start-up: `warm_up` makes the first window's web view and starts its web
// process on a blank page, so that the process starts while the program
// sets itself up; the first window takes that view. A window's first page
// loads once the filter that keeps the pages off the loopback host is
// compiled (that happens meanwhile). A hidden window's web view is given the
// size the window will show at, so that the page is laid out, before the
// window shows, at the size it is painted at.
//
// GTK is touched on the main thread only (the thread that called `create`);
// the application's methods post their work there from any other thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/context/app_context.hpp>
#include <orvandel/shell/app.hpp>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace orvandel::shell::gtk {

inline constexpr std::string_view gtk_target = "orvandel::shell::gtk";
inline constexpr std::string_view app_scheme = "orvandel-app";

struct GtkShellOptions {
  /// The web view's data folder; empty: <LocalAppData>/<identifier>.
  std::filesystem::path data_dir;
  /// The web view's cache folder; empty: <XDG cache>/<identifier>.
  std::filesystem::path cache_dir;
  /// The developer tools (they can also be switched on later).
  bool developer_extras = false;
  /// Told of every navigation the filter refused (on the main thread).
  std::function<void(const std::string& uri)> on_navigation_refused;
};

class GtkShell {
 public:
  /// Opens the display; fails when there is none.
  [[nodiscard]] static std::expected<std::unique_ptr<GtkShell>, ShellError> create(
      std::shared_ptr<const context::AppContext> context, GtkShellOptions options = {});
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  [[nodiscard]] const std::shared_ptr<App>& app() const;
  /// "orvandel-app://localhost".
  [[nodiscard]] static std::string app_origin();
  /// The version of the web view ("2.50.6").
  [[nodiscard]] static std::string web_view_version();

  /// Makes the first window's web view now and starts its web process, so
  /// that the process starts while the program sets itself up; the first
  /// window then takes that view. Main thread only.
  void warm_up();

  /// Runs the event loop: the setup hook first, then until the last window
  /// closes or the application exits. Answers the exit code.
  int run();

  /// Opens or closes the developer tools of a window's web view.
  void toggle_devtools(std::string_view window);
  /// Writes what the window's web view shows to a PNG file; `done` runs on
  /// the main thread.
  void snapshot(std::string_view window, std::filesystem::path png,
                std::function<void(std::expected<void, ShellError>)> done);

  /// Main thread only: the GTK objects of a window (null when none).
  [[nodiscard]] WebKitWebView* web_view(std::string_view window) const;
  [[nodiscard]] GtkWindow* gtk_window(std::string_view window) const;

  struct Impl;

 private:
  explicit GtkShell(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

/// Runs `work` on the main thread: at once when called there, else posted.
void post_to_main(std::function<void()> work);

/// Opens a file, folder or URL with the desktop's default program.
[[nodiscard]] std::expected<void, ShellError> open_with_default(std::string_view path_or_url);

}  // namespace orvandel::shell::gtk
