#pragma once
// Loading and saving the JSON files of the environment through a file access.
//
// Loading: a missing file, and one that is empty or holds nothing but spaces
// (0x20) and NUL bytes (0x00), count as absent; a leading UTF-8 byte order
// mark is skipped; one value is decoded and text after it is not examined; a
// decoding failure is an invalid-data error "syntax error loading {path}:
// {reader's text}" with the path as the caller gave it.
//
// Saving: the parent folder is made first, then the value is written (two
// spaces, ": " after keys, line feeds, no final line break) and saved through
// the temporary-file save.

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <support/json/json.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>
#include <velmoth_vpm/version/loose_manifest.hpp>

namespace velmoth_vpm::utils {

/// Whether the bytes count as no document: empty, or only 0x20 and 0x00.
bool is_blank_json(std::string_view bytes);

/// The invalid-data error "syntax error loading {path}" whose cause is the
/// reader's failure (its key path, message and place), so that its text is
/// "syntax error loading {path}: {error}".
io::IoError syntax_error(const std::filesystem::path& path, const support::json::Error& error);

/// Opens and reads a whole file: none when it does not exist; any other
/// failure is returned as it is.
template <io::EnvironmentIo Io>
io::IoResult<std::optional<std::string>> read_file_if_exists(const Io& io, const std::filesystem::path& path) {
  auto file = io.open(path);
  if (!file) {
    if (file.error().kind == support::error::ErrorKind::NotFound) return std::optional<std::string>{};
    return std::unexpected(file.error());
  }
  auto bytes = read_to_end(std::move(*file));
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

/// Decodes a document of the bytes (byte order mark skipped) with `decode`,
/// which takes a `support::json::Reader&` and returns a `support::json::Result<T>`.
template <class Decode>
auto decode_json(std::string_view bytes, const std::filesystem::path& path, Decode&& decode)
    -> io::IoResult<typename std::invoke_result_t<Decode, support::json::Reader&>::value_type> {
  support::json::Reader reader(support::json::strip_bom(bytes));
  auto value = decode(reader);
  if (!value) return std::unexpected(syntax_error(path, value.error()));
  return std::move(*value);
}

/// Absent, the decoded value, or an error, by the loading rules above.
template <io::EnvironmentIo Io, class Decode>
auto load_json_file(const Io& io, const std::filesystem::path& path, Decode&& decode)
    -> io::IoResult<std::optional<typename std::invoke_result_t<Decode, support::json::Reader&>::value_type>> {
  using T = typename std::invoke_result_t<Decode, support::json::Reader&>::value_type;
  auto bytes = read_file_if_exists(io, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes || is_blank_json(**bytes)) return std::optional<T>{};
  auto value = decode_json(**bytes, path, std::forward<Decode>(decode));
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

/// A package folder's `package.json` at `path`: absent when the file is
/// missing or blank, else the tolerant reader's manifest or its failure.
template <io::EnvironmentIo Io>
io::IoResult<std::optional<version::LooseManifest>> load_json_file(const Io& io, const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(io, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes || is_blank_json(**bytes)) return std::optional<version::LooseManifest>{};
  auto manifest = version::LooseManifest::deserialize(**bytes, path);
  if (!manifest) return std::unexpected(manifest.error());
  return std::optional<version::LooseManifest>(std::move(*manifest));
}

/// Makes the parent folder of `path` (the root itself for a single name),
/// then writes the text that `serialize` gives (an `io::IoResult<std::string>`;
/// its failure ends the save before the file is touched) with the
/// temporary-file save, with `options` (owner-only for files with credentials).
template <io::EnvironmentIo Io, std::invocable Serialize>
io::IoResult<void> save_json_file(const Io& io, const std::filesystem::path& path, Serialize&& serialize,
                                  io::SaveOptions options = {}) {
  if (auto made = io.create_dir_all(path.parent_path()); !made) return made;
  io::IoResult<std::string> text = serialize();
  if (!text) return std::unexpected(text.error());
  return io.write_atomically(path, *text, options);
}

/// Whether an open file already holds exactly `bytes`: a regular file of
/// that size and content and, for `owner_only`, with no bit for its group or
/// others. Reads at most `bytes.size()` bytes, a piece at a time; any failure
/// counts as a difference.
[[nodiscard]] bool file_holds(io::File file, std::string_view bytes, io::SaveOptions options);

/// `save_json_file` of a text known already, that leaves a file alone when
/// it holds that text (`file_holds`), so that an unchanged file keeps its
/// times and no reader sees it replaced. The options' `before_rename` runs
/// for a file left alone too, in the rename's place.
template <io::EnvironmentIo Io>
io::IoResult<void> save_text_if_changed(const Io& io, const std::filesystem::path& path, std::string_view text,
                                        io::SaveOptions options = {}) {
  if (auto made = io.create_dir_all(path.parent_path()); !made) return made;
  if (auto file = io.open(path); file && file_holds(std::move(*file), text, options)) {
    if (options.before_rename) return options.before_rename();
    return {};
  }
  return io.write_atomically(path, text, options);
}

/// `save_json_file` of a JSON value in the pretty layout.
template <io::EnvironmentIo Io>
io::IoResult<void> save_json_file(const Io& io, const std::filesystem::path& path,
                                  const support::json::Value& value) {
  return save_json_file(io, path, [&]() -> io::IoResult<std::string> { return support::json::to_pretty(value); });
}

}  // namespace velmoth_vpm::utils
