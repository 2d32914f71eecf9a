#pragma once
// Native dialogs, as a managed state of the application: the window backend
// registers its `Dialogs` when it starts, commands take it with
// `app.try_state<shell::Dialogs>()`, tests register scripted functions.
// Every function blocks until the user answers (on the main thread it runs a
// nested loop, so it never waits for work posted there).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvandel::shell {

struct FileFilter {
  std::string name;
  /// Glob patterns of file names ("*.unitypackage").
  std::vector<std::string> patterns;
};

struct FileDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  std::vector<FileFilter> filters;
  /// The proposed file name of a save dialog.
  std::string file_name;
  /// Whether an open dialog takes several files.
  bool multiple = false;
};

enum class MessageKind { Info, Warning, Error };

/// A location a picker reports only as a URL; the caller converts it.
struct PickedUrl {
  std::string url;
  friend bool operator==(const PickedUrl&, const PickedUrl&) = default;
};

/// One entry a picker gives: a file-system path, or a URL.
using PickedEntry = std::variant<std::filesystem::path, PickedUrl>;

struct Dialogs {
  /// The chosen files; empty when cancelled.
  std::function<std::vector<std::filesystem::path>(std::string_view window, const FileDialogOptions&)> pick_files;
  std::function<std::optional<std::filesystem::path>(std::string_view window, const FileDialogOptions&)> pick_folder;
  /// The chosen folders in the order given, each a path or a URL; empty when
  /// cancelled. With `options.multiple` the user may choose several, else at
  /// most one comes back.
  std::function<std::vector<PickedEntry>(std::string_view window, const FileDialogOptions&)> pick_folders;
  std::function<std::optional<std::filesystem::path>(std::string_view window, const FileDialogOptions&)> save_file;
  std::function<void(std::string_view window, MessageKind kind, std::string_view title, std::string_view text)> message;
  /// True when the user accepts.
  std::function<bool(std::string_view window, std::string_view title, std::string_view text)> confirm;
};

}  // namespace orvandel::shell
