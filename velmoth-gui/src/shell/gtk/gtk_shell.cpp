// The GTK backend's wiring: posting work to the main thread, the backend
// functions the application calls, the web context with its schemes, and the
// shell's own entry points.

#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <platform/known_folder/known_folder.hpp>
#include <support/log/log.hpp>
#include <support/url/url.hpp>

#include <orvandel/context/shell_commands.hpp>
#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/shell/gtk/bridge_script.hpp>
#include <orvandel/shell/screen_capture.hpp>

#include "gtk_shell_impl.hpp"

namespace orvandel::shell::gtk {

namespace timeline = logging::timeline;

// Builds the running shell and carries calls from other threads to the GTK main thread.
// GtkShell::create opens the display, records the main thread, gives App its backend functions,
// and sets up the web context with its filter, schemes and services; run then enters the main
// loop, and the destructor closes the windows and drains what is left. Work that needs no answer
// goes through post_to_main, while call_on_main blocks for one. The shared Impl owns the App, so
// the backend closures hold Impl weakly and report an ended shell, or do nothing, once it is gone.
Dialogs make_gtk_dialogs(std::function<GtkWindow*(std::string_view)> window_of, std::thread::id main);
ScreenCapture make_gtk_screen_capture(std::thread::id main);

namespace {

// Set by GtkShell::create. Until then it is the default id, which equals no running thread, so no
// caller is taken for the main one.
std::thread::id main_thread;

/// Work that runs once on the main thread.
struct Posted {
  std::function<void()> work;
};

// Runs the work but does not delete it: GLib calls free_posted when it drops the source.
// G_SOURCE_REMOVE makes the source fire once.
gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->work();
  return G_SOURCE_REMOVE;
}

// Also covers a source that is dropped before it ran, so the work and what it captured are
// released either way.
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

/// Runs `work` on the main thread and waits for its answer.
template <class T>
T call_on_main(std::function<T()> work) {
  // Off the main thread the caller sleeps until the loop reaches the work, so it must not hold a
  // lock that the main thread may be waiting for.
  if (std::this_thread::get_id() == main_thread) return work();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, work = std::move(work)]() { promise->set_value(work()); });
  return future.get();
}

// A variable that is set but empty counts as unset. With XDG_CACHE_HOME empty and HOME=/home/u the
// result is /home/u/.cache; with neither, the system's temporary folder.
std::filesystem::path default_cache_base() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".cache";
  return std::filesystem::temp_directory_path();
}

// The interface never downloads through the web view; a link or script of
// any page that starts one (a plugin page's included) gets nothing.
void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The request and its URI may each be null; the log line then shows an empty address, and the
  // download is cancelled all the same.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  support::log::warn(gtk_target, "refused a download of {}", uri ? uri : "");
  webkit_download_cancel(download);
}

}  // namespace

// ---- main-thread posting ----

void post_to_main(std::function<void()> work) {
  // On the main thread the work finishes before this returns, so it can overtake work that other
  // threads have queued already.
  if (std::this_thread::get_id() == main_thread) {
    work();
    return;
  }
  // The null context is the application's default one, which gtk_main runs. Default priority
  // places queued work ahead of GTK's redraws. GLib owns the Posted from here on.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(work)}, free_posted);
}

// ---- GtkShell ----

GtkShell::GtkShell(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
// impl_ is still alive throughout this body, so closures that lock it weakly still succeed while
// the loop is drained. The drain never blocks, and its limit of 10000 turns keeps a source that is
// always ready from holding up the shutdown.
GtkShell::~GtkShell() {
  // Windows still open end here, with the application told, so that what it
  // holds for them (listeners, handlers) goes with them.
  std::vector<GtkWidget*> open;
  // The widgets are collected first, so that the map is not being walked while destroy handlers
  // run.
  for (auto& [label, w] : impl_->windows) {
    if (w->window) open.push_back(w->window);
  }
  for (GtkWidget* widget : open) gtk_widget_destroy(widget);
  // Work posted to the loop after it stopped still runs (and frees what it holds).
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

const std::shared_ptr<App>& GtkShell::app() const { return impl_->app; }

std::string GtkShell::app_origin() { return std::string(app_scheme) + "://localhost"; }

// Asks the library loaded at run time, which can be newer than the headers this was built with.
std::string GtkShell::web_view_version() {
  return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

// Must be called on the thread that will later call run, because that thread becomes the main one.
// It fails when there is no display or no local application data folder.
std::expected<std::unique_ptr<GtkShell>, ShellError> GtkShell::create(std::shared_ptr<const context::AppContext> context,
                                                                       GtkShellOptions options) {
  // Unlike gtk_init, this returns false instead of ending the process when no display can be
  // opened.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ShellError{"cannot open the display"});
  timeline::mark("shell: display open");
  // Has to be set before any backend function can run, since both posting helpers compare against
  // it.
  main_thread = std::this_thread::get_id();
  auto impl = std::make_shared<Impl>();
  impl->context = std::move(context);
  impl->options = std::move(options);

  // Impl owns App, and App receives these closures; a strong pointer in them would form a cycle
  // that never frees.
  std::weak_ptr<Impl> weak = impl;
  Backend backend;
  backend.create_window = [weak](const WindowOptions& o) -> std::expected<void, ShellError> {
    return call_on_main<std::expected<void, ShellError>>([weak, o]() -> std::expected<void, ShellError> {
      // Locked on the main thread, inside the work, so the shell cannot end between this check and
      // the call that follows.
      auto impl = weak.lock();
      if (!impl) return std::unexpected(ShellError{"the shell has ended"});
      return impl->create_window(o);
    });
  };
  backend.window_op = [weak](std::string_view label, WindowOp op) -> std::expected<void, ShellError> {
    return call_on_main<std::expected<void, ShellError>>(
        [weak, label = std::string(label), op]() -> std::expected<void, ShellError> {
          auto impl = weak.lock();
          if (!impl) return std::unexpected(ShellError{"the shell has ended"});
          return impl->window_op(label, op);
        });
  };
  backend.window_state = [weak](std::string_view label) -> std::expected<WindowState, ShellError> {
    return call_on_main<std::expected<WindowState, ShellError>>(
        [weak, label = std::string(label)]() -> std::expected<WindowState, ShellError> {
          auto impl = weak.lock();
          if (!impl) return std::unexpected(ShellError{"the shell has ended"});
          return impl->window_state(label);
        });
  };
  // Sends a script without waiting for it. No callback is passed, so its result and any exception
  // it throws are not reported.
  auto run_script = [weak](std::string label, std::string script) {
    post_to_main([weak, label = std::move(label), script = std::move(script)]() {
      auto impl = weak.lock();
      if (!impl) return;
      WindowData* w = impl->find(label);
      if (!w || !w->view) return;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  };
  // Success means only that the script was handed over: a label without a window or view is
  // skipped silently.
  backend.eval = [run_script](std::string_view label, std::string_view script) -> std::expected<void, ShellError> {
    run_script(std::string(label), std::string(script));
    return {};
  };
  backend.deliver_event = [weak](std::string_view label, std::string_view name,
                                 std::string_view payload) -> std::expected<void, EmitError> {
    // The script is built on the calling thread, while `name` and `payload` are still valid; the
    // posted work may run after those views have ended.
    post_to_main([weak, label = std::string(label), script = dispatch_script(GtkShell::app_origin(), name, payload)]() {
      auto impl = weak.lock();
      if (!impl) return;
      WindowData* w = impl->find(label);
      if (!w || !w->view) return;
      // Program events are for the app's own page only; the script checks
      // the document it finds once more.
      const char* shown = webkit_web_view_get_uri(w->view);
      // Judged at delivery and not when the event was raised, because the view may have moved to
      // another page in between. The address is null while nothing has been loaded.
      if (!shown || !detail::is_app_page(shown)) return;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
    return {};
  };
  backend.exit = [weak](int code) {
    // From another thread this returns before the shell has begun to quit.
    post_to_main([weak, code]() {
      if (auto impl = weak.lock()) impl->quit(code);
    });
  };
  backend.webview_version = [] { return GtkShell::web_view_version(); };
  backend.work_area = [] { return call_on_main<std::optional<Size>>([] { return detail::work_area_of(nullptr); }); };
  impl->app = App::create(std::move(backend));

  // The web view's data and cache folders.
  std::filesystem::path data_dir = impl->options.data_dir;
  // Without a base for its data the shell cannot start, whereas the cache below can fall back as
  // far as the temporary folder.
  if (data_dir.empty()) {
    auto base = platform::known_folder::local_app_data();
    if (!base) return std::unexpected(ShellError{"cannot find the local application data folder"});
    data_dir = *base / std::string(context::identifier);
  }
  std::filesystem::path cache_dir = impl->options.cache_dir;
  if (cache_dir.empty()) cache_dir = default_cache_base() / std::string(context::identifier);
  // Both folders are fixed at construction. The trailing null ends the property list, and the web
  // context keeps its own reference, so ours is dropped after it is made.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The leanest of WebKit's cache models, meant for content that is served locally.
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(impl->web_context, "download-started", G_CALLBACK(refuse_download), nullptr);
  timeline::mark("shell: web context made");
  // Compiled while the web process starts; the first page waits for it.
  detail::compile_local_host_filter(cache_dir / "content-filters", [weak](WebKitUserContentFilter* filter) {
    // The filter comes with a reference that filter_compiled takes over. A null filter is passed
    // on as well, because the first page is waiting for this call and would otherwise never hear
    // that compiling failed.
    if (auto impl = weak.lock()) {
      impl->filter_compiled(filter);
    } else if (filter) {
      webkit_user_content_filter_unref(filter);
    }
  });

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  // The four schemes share one callback, which hands the request to App; one that App does not
  // accept is answered with 404. The callback gets a bare Impl pointer, so Impl must outlive the
  // requests of this context.
  for (std::string scheme : {std::string(app_scheme), std::string("velmoth"), std::string("orvandel-plugin"),
                             std::string("asset")}) {
    webkit_web_context_register_uri_scheme(impl->web_context, scheme.c_str(), detail::on_scheme_request, impl.get(), nullptr);
    // Marked secure, so that its content is not treated as mixed content; marked CORS-enabled
    // below, so that pages of another origin may send it cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  // Borrowed: impl->context keeps the object alive, and Impl also owns the App that receives this
  // handler.
  const auto* ctx = impl->context.get();
  impl->app->register_uri_scheme(std::string(app_scheme), [ctx](App&, SchemeRequest request, SchemeResponder responder) {
    responder.respond(detail::serve_app_request(*ctx, request));
  });
  // A label whose window has gone gives null, and so does an ended shell.
  auto dialogs = make_gtk_dialogs(
      [weak](std::string_view label) -> GtkWindow* {
        auto impl = weak.lock();
        WindowData* w = impl ? impl->find(label) : nullptr;
        return w && w->window ? GTK_WINDOW(w->window) : nullptr;
      },
      main_thread);
  (void)impl->app->state().manage(std::move(dialogs));
  (void)impl->app->state().manage(make_gtk_screen_capture(main_thread));
  impl->app->register_uri_scheme("asset", [](App&, SchemeRequest request, SchemeResponder responder) {
    responder.respond(detail::serve_asset_scheme(request));
  });
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

// The local copy keeps Impl alive for the whole loop, which the bare pointer given to the idle
// source relies on. Setup is queued instead of called, so that it runs with the loop already
// turning.
int GtkShell::run() {
  auto impl = impl_;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer p) -> gboolean {
        static_cast<Impl*>(p)->app->handle_setup();
        return G_SOURCE_REMOVE;
      },
      impl.get(), nullptr);
  // A quit asked for earlier had no loop to stop; entering gtk_main now would wait for another one
  // that might never come.
  if (!impl->quit_requested) {
    impl->running = true;
    gtk_main();
    impl->running = false;
  }
  return impl->exit_code;
}

void GtkShell::warm_up() { impl_->warm_up(); }

// The result of the operation is dropped, so an unknown window is not reported here.
void GtkShell::toggle_devtools(std::string_view window) {
  post_to_main([weak = std::weak_ptr<Impl>(impl_), label = std::string(window)]() {
    if (auto impl = weak.lock()) (void)impl->window_op(label, WindowOp::ToggleDevtools);
  });
}

// `done` is called once, on the main thread, with success or the reason for failure. An ended
// shell is reported the same way as an unknown label.
void GtkShell::snapshot(std::string_view window, std::filesystem::path png,
                        std::function<void(std::expected<void, ShellError>)> done) {
  // Carries the closure's state through WebKit's C callback as one pointer.
  struct Job {
    std::filesystem::path png;
    std::function<void(std::expected<void, ShellError>)> done;
  };
  // Mutable, so that `png` and `done` can be moved out of the closure into the Job.
  post_to_main([weak = std::weak_ptr<Impl>(impl_), label = std::string(window), png = std::move(png),
                done = std::move(done)]() mutable {
    auto impl = weak.lock();
    WindowData* w = impl ? impl->find(label) : nullptr;
    if (!w || !w->view) {
      done(std::unexpected(ShellError{"window not found"}));
      return;
    }
    // Captures only the part of the page that is scrolled into view.
    webkit_web_view_get_snapshot(
        w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          // Takes the Job back first, so that each return below frees it.
          std::unique_ptr<Job> job(static_cast<Job*>(p));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            job->done(std::unexpected(ShellError{fmt::format("snapshot failed: {}", error ? error->message : "unknown")}));
            if (error) g_error_free(error);
            return;
          }
          // The status is kept so that the surface can be released before either outcome is
          // reported.
          const auto status = cairo_surface_write_to_png(surface, job->png.c_str());
          cairo_surface_destroy(surface);
          if (status != CAIRO_STATUS_SUCCESS) {
            job->done(std::unexpected(ShellError{fmt::format("cannot write {}", job->png.string())}));
            return;
          }
          job->done({});
        },
        new Job{std::move(png), std::move(done)});
  });
}

// Reads the window table directly, without a hop to the main thread, so it belongs on that thread.
// The pointer is borrowed, and null when the window or its view does not exist.
WebKitWebView* GtkShell::web_view(std::string_view window) const {
  WindowData* w = impl_->find(window);
  return w ? w->view : nullptr;
}

GtkWindow* GtkShell::gtk_window(std::string_view window) const {
  WindowData* w = impl_->find(window);
  return w && w->window ? GTK_WINDOW(w->window) : nullptr;
}

// Takes a URL or an absolute path. Success means that the launch was accepted, not that the other
// program managed to show the file.
std::expected<void, ShellError> open_with_default(std::string_view path_or_url) {
  std::string uri;
  auto url = support::url::Url::parse(path_or_url);
  // A one-letter scheme is read as a drive letter: "C:/notes.txt" would parse with scheme "c", of
  // size 1, and so goes down the path branch.
  if (url && url->scheme().size() > 1) {
    uri = url->href();
  } else {
    GError* error = nullptr;
    // Escapes the path as well, so "a b.txt" ends in "a%20b.txt". A relative path is refused here,
    // and that error is returned.
    gchar* converted = g_filename_to_uri(std::string(path_or_url).c_str(), nullptr, &error);
    if (!converted) {
      ShellError e{fmt::format("cannot open {}: {}", path_or_url, error ? error->message : "not an absolute path")};
      if (error) g_error_free(error);
      return std::unexpected(std::move(e));
    }
    uri = converted;
    g_free(converted);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    ShellError e{fmt::format("cannot open {}: {}", path_or_url, error ? error->message : "unknown error")};
    if (error) g_error_free(error);
    return std::unexpected(std::move(e));
  }
  return {};
}

}  // namespace orvandel::shell::gtk
