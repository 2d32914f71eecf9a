#pragma once
// The compressed cache files of the `Cache` folder in the environment folder:
// each one Brotli stream (quality 11, window bits 24) of a JSON document,
// with no header of its own. The format number is part of a file's name, so
// a file of another format is never read nor touched.
//
// A write compresses in memory, then replaces the file through a temporary
// sibling of its own (two writers of one cache never share one), so a reader
// sees the old document or the new one; afterwards the name without its
// last extension (what older versions wrote) is deleted. A failed write
// leaves the previous file as it was. Readers treat anything missing or
// damaged as absent and never say why; none of this logs.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/environment/vpmm/summaries.hpp>

namespace orvandel::commands::environment::catalog {

/// The format number of the catalog cache file's name.
inline constexpr int catalog_cache_format = 7;
inline constexpr std::string_view vpmm_summaries_cache_name = "vpmm-summaries-v3.json.br";

/// A decoded cache larger than this counts as absent (the folder is shared
/// with other programs), and so does a file larger than this.
inline constexpr std::size_t max_cache_file_size = std::size_t{512} << 20;

/// `Cache`/"vpm-catalog-cache-v7.json.br" in the environment folder.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> catalog_cache_path();
/// `Cache`/"vpmm-summaries-v3.json.br" in the environment folder.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> vpmm_summaries_cache_path();

/// `bytes` as one Brotli stream, quality 11 and window bits 24, assembled in
/// memory; an encoder failure is the invalid-data error "Invalid Data".
[[nodiscard]] std::expected<std::string, support::error::IoError> compress_cache_bytes(std::string_view bytes);

/// The content of one whole Brotli stream (nothing may follow it); nothing
/// when it is damaged, cut short or decodes to more than `max_size` bytes.
[[nodiscard]] std::optional<std::string> decode_cache_bytes(std::string_view stream,
                                                            std::size_t max_size = max_cache_file_size);

/// The step that puts the finished compressed bytes under the path.
using CacheFileStore =
    std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&, std::string_view)>;

/// The store of every cache write: `support::fs::write_atomically`.
[[nodiscard]] std::expected<void, support::error::IoError> store_cache_file(const std::filesystem::path& path,
                                                                            std::string_view compressed);

/// Blocking: creates the path's folder with its missing parents, compresses
/// `bytes`, stores the result with `store`, and then deletes the file named
/// like `path` without its last extension (failures of that ignored). The
/// first error of the folder, the encoder or the store.
[[nodiscard]] std::expected<void, support::error::IoError> write_brotli_cache_file(
    const std::filesystem::path& path, std::string_view bytes, const CacheFileStore& store = store_cache_file);

/// The most a cache read decodes: the caches decode to a few MB, and a small
/// stream can decode to very much more.
inline constexpr std::size_t max_cache_read_size = std::size_t{64} << 20;

/// Blocking: the decoded content of the regular file at `path` (links
/// followed); nothing when it is missing, not a regular file, unreadable,
/// larger than `max_size`, or no valid stream decoding to at most `max_size`
/// bytes.
[[nodiscard]] std::optional<std::string> read_brotli_cache_file(const std::filesystem::path& path,
                                                                std::size_t max_size = max_cache_read_size);

/// `write_brotli_cache_file` as one task of `blocking`, owning the path and
/// the bytes; joining it gives the write's result, or a failed join when the
/// task ended abnormally or was cancelled.
[[nodiscard]] support::tasks::JoinHandle<std::expected<void, support::error::IoError>> run_cache_write_task(
    support::tasks::Pool& blocking, std::filesystem::path path, std::string bytes);

/// The VPMM summaries read anew from their cache file on `blocking`; the empty
/// store when the file is missing or unreadable, the document is not a valid
/// store, or the task fails. Never fails, never logs.
[[nodiscard]] vpmm::SummaryStore load_vpmm_summaries(support::tasks::Pool& blocking);

/// `load_vpmm_summaries` of the file at `path`, on the calling thread.
[[nodiscard]] vpmm::SummaryStore read_vpmm_summaries_file(const std::filesystem::path& path);

}  // namespace orvandel::commands::environment::catalog
