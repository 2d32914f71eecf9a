#pragma once
// Page-level tools of the database file: reading the fixed fields and slot
// footer of a page, and building a new image page by page (new pages, block
// placement, free-page lists, streaming a document over data blocks).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <velmoth_litedb/buffer_reader.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>

namespace velmoth_litedb::file_io {

inline constexpr std::size_t PAGE_SIZE = 8192;
inline constexpr std::size_t PAGE_HEADER_SIZE = 32;
inline constexpr std::size_t PAGE_BODY_SIZE = PAGE_SIZE - PAGE_HEADER_SIZE;
inline constexpr std::size_t MAX_BLOCK_DATA = 8150;
inline constexpr std::uint32_t NO_PAGE = 0xFFFFFFFF;
inline constexpr std::string_view HEADER_TEXT = "** This is a LiteDB file **";
inline constexpr std::uint8_t FILE_VERSION = 8;
inline constexpr std::uint64_t DATE_TIME_LIMIT = 3155378976000000000ULL;

enum class PageType : std::uint8_t { Empty = 0, Header = 1, Collection = 2, Index = 3, Data = 4 };

// Page header offsets.
inline constexpr std::size_t OFF_PAGE_ID = 0;
inline constexpr std::size_t OFF_PAGE_TYPE = 4;
inline constexpr std::size_t OFF_PREV_PAGE = 5;
inline constexpr std::size_t OFF_NEXT_PAGE = 9;
inline constexpr std::size_t OFF_LIST_SLOT = 13;
inline constexpr std::size_t OFF_COLLECTION_PAGE = 19;
inline constexpr std::size_t OFF_ITEMS_COUNT = 23;
inline constexpr std::size_t OFF_USED_BYTES = 24;
inline constexpr std::size_t OFF_FRAGMENTED = 26;
inline constexpr std::size_t OFF_NEXT_FREE = 28;
inline constexpr std::size_t OFF_HIGHEST_SLOT = 30;

inline std::uint16_t load_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
  return std::uint64_t{load_u32(p)} | (std::uint64_t{load_u32(p + 4)} << 32);
}
inline void store_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void store_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline PageAddress load_address(const std::uint8_t* p) { return PageAddress{load_u32(p), p[4]}; }
inline void store_address(std::uint8_t* p, PageAddress a) {
  store_u32(p, a.page_id);
  p[4] = a.slot;
}

/// Offsets of slot n's footer words.
inline constexpr std::size_t slot_length_offset(std::size_t n) { return 8188 - 4 * n; }
inline constexpr std::size_t slot_position_offset(std::size_t n) { return 8190 - 4 * n; }

/// A used slot of a page and its item bytes.
struct PageItem {
  std::uint8_t slot = 0;
  std::span<const std::uint8_t> bytes;
};

/// The used slots of one page in ascending order, or none when a footer
/// entry describes bytes outside the page.
[[nodiscard]] std::optional<std::vector<PageItem>> read_page_items(std::span<const std::uint8_t> page);

/// The image under construction: whole pages, appended and never moved.
class PageImage {
 public:
  std::uint32_t new_page(PageType type);
  [[nodiscard]] std::uint8_t* page(std::uint32_t id) { return bytes_.data() + std::size_t{id} * PAGE_SIZE; }
  [[nodiscard]] std::uint32_t page_count() const { return static_cast<std::uint32_t>(bytes_.size() / PAGE_SIZE); }
  [[nodiscard]] std::vector<std::uint8_t>& bytes() { return bytes_; }
  /// The bytes of a slot of a page.
  [[nodiscard]] std::span<std::uint8_t> block(PageAddress address);

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Page {
  [[nodiscard]] static std::size_t free_bytes(const std::uint8_t* page);
  /// Reserves a block of `length` bytes; none when it does not fit.
  [[nodiscard]] static std::optional<std::uint8_t> insert_block(std::uint8_t* page, std::uint16_t length);
};

struct FreePageList {
  static void push(PageImage& image, std::uint32_t page, std::uint32_t& head);
  static void remove(PageImage& image, std::uint32_t page, std::uint32_t& head);
};

/// The free-data-page lists of the collection being written.
struct DataPageLists {
  std::uint32_t heads[5] = {NO_PAGE, NO_PAGE, NO_PAGE, NO_PAGE, NO_PAGE};
  std::uint32_t collection_page = NO_PAGE;
};

/// The free-index-page list of the index being written.
struct IndexPageList {
  std::uint32_t head = NO_PAGE;
  std::uint32_t collection_page = NO_PAGE;

  /// Reserves a node block of `length` bytes; none when it cannot be placed.
  [[nodiscard]] std::optional<PageAddress> place_node(PageImage& image, std::uint16_t length);
};

struct StreamError {
  std::string message;
};

/// Streams one document's encoded bytes across a chain of data blocks.
class DataBlockWriter {
 public:
  DataBlockWriter(PageImage& image, DataPageLists& lists, std::size_t length);
  [[nodiscard]] std::expected<void, StreamError> write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::optional<PageAddress> first_block() const { return first_; }

 private:
  [[nodiscard]] std::expected<void, StreamError> next_block();

  PageImage& image_;
  DataPageLists& lists_;
  std::optional<PageAddress> previous_;
  std::optional<PageAddress> first_;
  std::size_t remaining_;
  std::size_t counter_ = 0;
  std::optional<PageAddress> area_block_;
  std::size_t area_size_ = 0;
  std::size_t position_ = 0;
};

/// Writes into one bounded area of the image.
class BufferWriter {
 public:
  explicit BufferWriter(std::span<std::uint8_t> area) : area_(area) {}
  [[nodiscard]] std::expected<void, StreamError> write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, StreamError> write_u8(std::uint8_t v) { return write({&v, 1}); }
  [[nodiscard]] std::expected<void, StreamError> write_u32(std::uint32_t v);
  [[nodiscard]] std::expected<void, StreamError> skip_to(std::size_t total);
  [[nodiscard]] std::size_t total() const { return position_; }

 private:
  std::span<std::uint8_t> area_;
  std::size_t position_ = 0;
};

}  // namespace velmoth_litedb::file_io
