// The native dialogs of the GTK backend: file choosers through the desktop's
// own dialog (portal or GTK), messages as GTK message boxes.
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <future>
#include <thread>

#include <gtk/gtk.h>

#include "gtk_shell_impl.hpp"

namespace orvandel::shell::gtk {

namespace {

// Lets a caller on any thread open a native dialog and get the user's choice as a plain return
// value. The functions built by make_gtk_dialogs copy what they were given, then either run in
// place on the main thread or are posted there while the calling thread blocks on a future. Window
// labels are turned into windows only once the work is on the main thread. The choosers and the
// message box spin a nested main loop until the user answers, so other events and posted work can
// run before a dialog call returns.
template <class T>
T on_main_and_wait(std::function<T()> work) {
  // Shared because std::function needs a copyable closure, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, work = std::move(work)]() { promise->set_value(work()); });
  return future.get();
}

// Blocks until the dialog closes. An empty result means that nothing was accepted; cancelling is
// not reported as an error.
std::vector<std::filesystem::path> run_chooser(GtkWindow* parent, GtkFileChooserAction action,
                                               const FileDialogOptions& options) {
  // A tooltip the web view showed, or was about to, stays off the dialog.
  detail::hold_tooltip(parent);
  // The null labels give the platform's default button texts. The native chooser is a plain object
  // and not a widget, so the reference made here is ours and is dropped at the end.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // Several files can be chosen for opening only; a save or folder chooser run through here yields
  // at most one path.
  gtk_file_chooser_set_select_multiple(fc, options.multiple && action == GTK_FILE_CHOOSER_ACTION_OPEN);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    // The current name may be a file that does not exist yet, so it is only offered when saving.
    if (!options.file_name.empty()) gtk_file_chooser_set_current_name(fc, options.file_name.c_str());
  }
  if (options.start_folder) gtk_file_chooser_set_current_folder(fc, options.start_folder->c_str());
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
  }
  std::vector<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // Both the list and its strings belong to the caller: each string is freed once its path is
    // copied, then the list itself.
    GSList* files = gtk_file_chooser_get_filenames(fc);
    for (GSList* i = files; i; i = i->next) {
      chosen.emplace_back(static_cast<char*>(i->data));
      g_free(i->data);
    }
    g_slist_free(files);
  }
  g_object_unref(chooser);
  return chosen;
}

/// The folder chooser, several folders at once when the options allow it.
/// A chosen folder without a local path (a remote location of the desktop's
/// file chooser) comes back as its URI.
std::vector<PickedEntry> run_folder_chooser(GtkWindow* parent, const FileDialogOptions& options) {
  detail::hold_tooltip(parent);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.c_str(), parent,
                                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // GTK choosers offer local files only by default; without this line the URI branch below would
  // have nothing to handle.
  gtk_file_chooser_set_local_only(fc, FALSE);
  gtk_file_chooser_set_select_multiple(fc, options.multiple);
  if (options.start_folder) gtk_file_chooser_set_current_folder(fc, options.start_folder->c_str());
  std::vector<PickedEntry> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // Asks for GFile objects because a list of file names could not carry an entry that has no
    // local path.
    GSList* files = gtk_file_chooser_get_files(fc);
    for (GSList* i = files; i; i = i->next) {
      GFile* file = G_FILE(i->data);
      // A folder such as /home/u/docs has a path and is kept as one; the URI is asked for only
      // when the path is null.
      if (char* path = g_file_get_path(file)) {
        chosen.emplace_back(std::filesystem::path(path));
        g_free(path);
      } else if (char* uri = g_file_get_uri(file)) {
        chosen.emplace_back(PickedUrl{uri});
        g_free(uri);
      }
    }
    g_slist_free_full(files, g_object_unref);
  }
  g_object_unref(chooser);
  return chosen;
}

}  // namespace

// `window_of` is called on the thread `main` names and may return null, which leaves the dialog
// without a parent. The returned functions hold their own copies of both arguments.
Dialogs make_gtk_dialogs(std::function<GtkWindow*(std::string_view)> window_of, std::thread::id main) {
  // Takes the answer type from the work itself, so one helper serves paths, optionals and booleans
  // alike.
  auto on_main = [main](auto work) {
    using T = decltype(work());
    if (std::this_thread::get_id() == main) return work();
    return on_main_and_wait<T>(std::function<T()>(std::move(work)));
  };
  Dialogs d;
  d.pick_files = [=](std::string_view window, const FileDialogOptions& options) {
    return on_main([=, label = std::string(window)]() {
      return run_chooser(window_of(label), GTK_FILE_CHOOSER_ACTION_OPEN, options);
    });
  };
  // Makes a picker for one path. It clears `multiple` on a copy of the options, so the list holds
  // zero or one entry: zero becomes nullopt, one is returned as it is.
  auto single = [=](GtkFileChooserAction action) {
    return [=](std::string_view window, const FileDialogOptions& options) {
      return on_main([=, label = std::string(window)]() -> std::optional<std::filesystem::path> {
        FileDialogOptions one = options;
        one.multiple = false;
        auto chosen = run_chooser(window_of(label), action, one);
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
      });
    };
  };
  d.pick_folder = single(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  d.pick_folders = [=](std::string_view window, const FileDialogOptions& options) {
    return on_main([=, label = std::string(window)]() { return run_folder_chooser(window_of(label), options); });
  };
  d.save_file = single(GTK_FILE_CHOOSER_ACTION_SAVE);
  // Shared by message and confirm. True only for OK or Yes; closing the box with Escape or from
  // its title bar counts as a no.
  auto box = [=](std::string_view window, GtkMessageType type, GtkButtonsType buttons, std::string_view title,
                 std::string_view text) {
    return on_main([=, label = std::string(window), title = std::string(title), text = std::string(text)]() {
      detail::hold_tooltip(window_of(label));
      // The texts go in as arguments of "%s", never as the format, so a title like "50% done" is
      // shown literally.
      GtkWidget* dialog = gtk_message_dialog_new(window_of(label), GTK_DIALOG_MODAL, type, buttons, "%s", title.c_str());
      if (!text.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
      const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
      // gtk_dialog_run only hides or leaves the dialog on return, so it has to be destroyed
      // explicitly.
      gtk_widget_destroy(dialog);
      return answer == GTK_RESPONSE_OK || answer == GTK_RESPONSE_YES;
    });
  };
  d.message = [=](std::string_view window, MessageKind kind, std::string_view title, std::string_view text) {
    // Any kind other than Error and Warning is shown as information. The answer is dropped, since
    // there is only an OK button.
    const GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
    (void)box(window, type, GTK_BUTTONS_OK, title, text);
  };
  d.confirm = [=](std::string_view window, std::string_view title, std::string_view text) {
    return box(window, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, title, text);
  };
  return d;
}

}  // namespace orvandel::shell::gtk
