// The program: start-up on the GTK window system. Everything but the choice
// of window system lives in the library (orvandel/startup).

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <support/log/log.hpp>

#include <orvandel/context/app_context.hpp>
#include <orvandel/context/assets.hpp>
#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/gtk/gtk_shell.hpp>
#include <orvandel/startup/setup_step.hpp>
#include <orvandel/startup/startup.hpp>

namespace {

using namespace orvandel;

std::expected<startup::Shell, shell::ShellError> open_gtk(std::shared_ptr<const context::AppContext> context) {
  shell::gtk::GtkShellOptions options;
  if (auto folders = startup::start::webview_folders()) {
    options.data_dir = folders->data;
    options.cache_dir = folders->cache;
  }
  auto created = shell::gtk::GtkShell::create(std::move(context), std::move(options));
  if (!created) return std::unexpected(created.error());
  std::shared_ptr<shell::gtk::GtkShell> gtk(std::move(*created));
  startup::Shell out;
  out.app = gtk->app();
  out.run = [gtk] { return gtk->run(); };
  out.toggle_devtools = [gtk](const std::string& window) { gtk->toggle_devtools(window); };
  out.version = shell::gtk::GtkShell::web_view_version();
  out.warm_up = [gtk] { gtk->warm_up(); };
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit fails with EFBIG, reported as a full
  // disk is, instead of ending the program. A handler, not SIG_IGN, so that
  // the programs started from here get the default again.
  struct sigaction on_size_limit {};
  on_size_limit.sa_handler = [](int) {};
  ::sigemptyset(&on_size_limit.sa_mask);
  (void)::sigaction(SIGXFSZ, &on_size_limit, nullptr);
  const double entered = logging::timeline::now_ms();
  auto services = startup::system_services(std::vector<std::string>(argv, argv + argc));
  services.create_context = [] { return context::create_app_context_on_thread(context::embedded_assets()); };
  services.create_shell = open_gtk;
  services.main_entered_ms = entered;
  // Running tasks and the log thread are not waited for: the process ends
  // as soon as the loop (or start-up) is over.
  services.end_process = [](int status) {
    support::log::flush();
    std::fflush(nullptr);
    std::_Exit(status);
  };
  return startup::run_program(std::move(services));
}
