/*
 * Lays out blocks inside fixed-size pages and spreads longer data over several of them. Within a
 * page, blocks grow upwards from the header, while a footer holds four bytes per slot for position
 * and length. PageImage owns the pages, Page places blocks, and FreePageList chains pages with
 * room through their own headers. IndexPageList and DataBlockWriter build on these, taking a
 * listed page or opening a new one and then relisting it by the room left. Adding a page may move
 * the image's memory, so code keeps page ids and addresses and fetches pointers again.
 */
#include <velmoth_litedb/file_io/page.hpp>

#include <algorithm>

namespace velmoth_litedb::file_io {

// The items are views into `page`, which must span a whole page and outlive them.
std::optional<std::vector<PageItem>> read_page_items(std::span<const std::uint8_t> page) {
  std::vector<PageItem> items;
  const std::uint8_t count = page[OFF_ITEMS_COUNT];
  const std::uint8_t highest = page[OFF_HIGHEST_SLOT];
  if (count == 0 || highest == 0xFF) return items;
  for (std::size_t n = 0; n <= highest && n < 255; ++n) {
    const std::uint16_t length = load_u16(page.data() + slot_length_offset(n));
    // A zero length marks an unused slot. Items keep their slot number, so slots 0 and 2 in use
    // give items numbered 0 and 2.
    if (length == 0) continue;
    const std::uint16_t position = load_u16(page.data() + slot_position_offset(n));
    // A block reaching past the page's end rejects the whole page, not just that item.
    if (std::size_t{position} + length > PAGE_SIZE) return std::nullopt;
    items.push_back(PageItem{static_cast<std::uint8_t>(n), page.subspan(position, length)});
  }
  return items;
}

std::uint32_t PageImage::new_page(PageType type) {
  const auto id = static_cast<std::uint32_t>(bytes_.size() / PAGE_SIZE);
  // The resize may reallocate, which is why the page pointer is taken after it.
  bytes_.resize(bytes_.size() + PAGE_SIZE, 0);
  std::uint8_t* p = page(id);
  store_u32(p + OFF_PAGE_ID, id);
  p[OFF_PAGE_TYPE] = static_cast<std::uint8_t>(type);
  std::fill(p + 5, p + 18, 0xFF);
  p[18] = 0;
  store_u32(p + OFF_COLLECTION_PAGE, NO_PAGE);
  // The first block of a page starts at byte 32.
  store_u16(p + OFF_NEXT_FREE, 32);
  p[OFF_HIGHEST_SLOT] = 0xFF;
  return id;
}

// The span points into the image and goes stale once new_page is called.
std::span<std::uint8_t> PageImage::block(PageAddress address) {
  std::uint8_t* p = page(address.page_id);
  const std::uint16_t position = load_u16(p + slot_position_offset(address.slot));
  const std::uint16_t length = load_u16(p + slot_length_offset(address.slot));
  return {p + position, length};
}

std::size_t Page::free_bytes(const std::uint8_t* page) {
  if (page[OFF_ITEMS_COUNT] == 255) return 0;
  const std::uint8_t highest = page[OFF_HIGHEST_SLOT];
  // Unused slots below the highest still take footer space: a highest slot of 2 means 12 bytes,
  // whatever is in use.
  const std::size_t footer = highest == 0xFF ? 0 : (std::size_t{highest} + 1) * 4;
  const std::size_t used = load_u16(page + OFF_USED_BYTES) + footer;
  return used >= PAGE_BODY_SIZE ? 0 : PAGE_BODY_SIZE - used;
}

std::optional<std::uint8_t> Page::insert_block(std::uint8_t* page, std::uint16_t length) {
  // Four extra bytes are asked for the footer entry, even when an unused slot is taken again.
  // Fragmented pages are refused, as blocks are placed only at the next free position. Nothing is
  // written before the last refusal, so a failed call leaves the page as it was.
  if (Page::free_bytes(page) < std::size_t{length} + 4 || load_u16(page + OFF_FRAGMENTED) != 0) return std::nullopt;
  const std::uint8_t highest = page[OFF_HIGHEST_SLOT];
  std::size_t n = highest == 0xFF ? 0 : std::size_t{highest} + 1;
  if (highest != 0xFF) {
    // The lowest slot with position 0 is reused. With a highest slot of 3 and slot 1 unused, the
    // block gets slot 1 and the highest stays 3.
    for (std::size_t i = 0; i < highest; ++i) {
      if (load_u16(page + slot_position_offset(i)) == 0) {
        n = i;
        break;
      }
    }
  }
  // Slot 255 cannot be given out, because 0xFF in the highest-slot byte means that the page has no
  // slots.
  if (n > 254) return std::nullopt;
  if (highest == 0xFF || highest < n) page[OFF_HIGHEST_SLOT] = static_cast<std::uint8_t>(n);
  const std::uint16_t position = load_u16(page + OFF_NEXT_FREE);
  store_u16(page + slot_position_offset(n), position);
  store_u16(page + slot_length_offset(n), length);
  page[OFF_ITEMS_COUNT] = static_cast<std::uint8_t>(page[OFF_ITEMS_COUNT] + 1);
  store_u16(page + OFF_USED_BYTES, static_cast<std::uint16_t>(load_u16(page + OFF_USED_BYTES) + length));
  store_u16(page + OFF_NEXT_FREE, static_cast<std::uint16_t>(position + length));
  return static_cast<std::uint8_t>(n);
}

// The page becomes the new head. It must not be on a list already, since its old links are
// overwritten.
void FreePageList::push(PageImage& image, std::uint32_t page, std::uint32_t& head) {
  if (head != NO_PAGE) store_u32(image.page(head) + OFF_PREV_PAGE, page);
  std::uint8_t* p = image.page(page);
  store_u32(p + OFF_PREV_PAGE, NO_PAGE);
  store_u32(p + OFF_NEXT_PAGE, head);
  head = page;
}

void FreePageList::remove(PageImage& image, std::uint32_t page, std::uint32_t& head) {
  std::uint8_t* p = image.page(page);
  const std::uint32_t prev = load_u32(p + OFF_PREV_PAGE);
  const std::uint32_t next = load_u32(p + OFF_NEXT_PAGE);
  if (prev != NO_PAGE) store_u32(image.page(prev) + OFF_NEXT_PAGE, next);
  if (next != NO_PAGE) store_u32(image.page(next) + OFF_PREV_PAGE, prev);
  // When the first page leaves, the caller's head moves on to the next one, or to NO_PAGE if it
  // was alone.
  if (head == page) head = next;
  store_u32(p + OFF_PREV_PAGE, NO_PAGE);
  store_u32(p + OFF_NEXT_PAGE, NO_PAGE);
}

std::optional<PageAddress> IndexPageList::place_node(PageImage& image, std::uint16_t length) {
  std::uint32_t id = head;
  if (id == NO_PAGE) {
    id = image.new_page(PageType::Index);
    store_u32(image.page(id) + OFF_COLLECTION_PAGE, collection_page);
  }
  std::uint8_t* p = image.page(id);
  // Only the page at the head is tried; later pages of the list are not searched.
  auto slot = Page::insert_block(p, length);
  if (!slot && head != NO_PAGE) {
    // A node too long for the listed page opens a page of its own.
    id = image.new_page(PageType::Index);
    p = image.page(id);
    store_u32(p + OFF_COLLECTION_PAGE, collection_page);
    slot = Page::insert_block(p, length);
  }
  if (!slot) return std::nullopt;
  // A page with 1400 bytes left stays listed; with 1399 it counts as full and is taken off.
  const bool full = p[OFF_ITEMS_COUNT] == 255 || Page::free_bytes(p) < 1400;
  const bool listed = p[OFF_LIST_SLOT] == 0;
  if (!listed && !full) {
    FreePageList::push(image, id, head);
    p[OFF_LIST_SLOT] = 0;
  } else if (listed && full) {
    FreePageList::remove(image, id, head);
    p[OFF_LIST_SLOT] = 1;
  } else if (!listed) {
    p[OFF_LIST_SLOT] = 1;
  }
  return PageAddress{id, *slot};
}

// The whole length must be known in advance, because blocks are sized from what remains. The list
// heads are updated in place for the caller.
DataBlockWriter::DataBlockWriter(PageImage& image, DataPageLists& lists, std::size_t length)
    : image_(image), lists_(lists), remaining_(length) {}

std::expected<void, StreamError> DataBlockWriter::next_block() {
  area_block_.reset();
  if (remaining_ == 0) return {};
  const std::size_t m = std::min(remaining_, MAX_BLOCK_DATA);
  std::uint32_t id = NO_PAGE;
  // A page enters list 0 with at least 7345 free bytes. The largest `m` allowed here is 7334,
  // which needs 7334 + 6 + 4 = 7344, so it fits. List 4 holds the fuller pages and is not
  // searched.
  if (m < 7335) {
    for (int s = 3; s >= 0; --s) {
      if (lists_.heads[s] != NO_PAGE) {
        id = lists_.heads[s];
        break;
      }
    }
  }
  if (id == NO_PAGE) {
    id = image_.new_page(PageType::Data);
    store_u32(image_.page(id) + OFF_COLLECTION_PAGE, lists_.collection_page);
  }
  std::uint8_t* p = image_.page(id);
  auto slot = Page::insert_block(p, static_cast<std::uint16_t>(m + 6));
  if (!slot) return std::unexpected(StreamError{"data block does not fit its page"});
  const std::uint8_t s = Page::free_bytes(p) >= 7345 ? 0 : 4;
  const std::uint8_t current = p[OFF_LIST_SLOT];
  if (s != current) {
    if (current != 0xFF) FreePageList::remove(image_, id, lists_.heads[current]);
    FreePageList::push(image_, id, lists_.heads[s]);
    p[OFF_LIST_SLOT] = s;
  }
  const PageAddress here{id, *slot};
  std::span<std::uint8_t> block = image_.block(here);
  block[0] = counter_ == 0 ? 0 : 1;
  // Bytes 1 to 5 of a block hold the address of the next. It starts out empty and is filled in
  // once a following block exists, so the last block keeps the empty address.
  store_address(block.data() + 1, PageAddress::empty());
  ++counter_;
  if (previous_) store_address(image_.block(*previous_).data() + 1, here);
  if (!first_) first_ = here;
  previous_ = here;
  remaining_ -= m;
  area_block_ = here;
  area_size_ = m;
  position_ = 0;
  return {};
}

std::expected<void, StreamError> DataBlockWriter::write(std::span<const std::uint8_t> bytes) {
  // The first block is opened by the first write, so a writer that is not used takes no page.
  if (!first_ && !area_block_) {
    if (auto r = next_block(); !r) return std::unexpected(std::move(r.error()));
  }
  while (!bytes.empty()) {
    if (!area_block_) return std::unexpected(StreamError{"End of Stream"});
    const std::size_t room = area_size_ - position_;
    const std::size_t n = std::min(room, bytes.size());
    std::memcpy(image_.block(*area_block_).data() + 6 + position_, bytes.data(), n);
    position_ += n;
    bytes = bytes.subspan(n);
    // A filled block is followed at once by the next. When the announced length is used up there
    // is none, and further bytes fail with "End of Stream".
    if (position_ == area_size_) {
      if (auto r = next_block(); !r) return std::unexpected(std::move(r.error()));
    }
  }
  return {};
}

std::expected<void, StreamError> BufferWriter::write(std::span<const std::uint8_t> bytes) {
  // `position_` does not pass the area's size, so the subtraction cannot wrap. Bytes that do not
  // fit are refused as a whole, with nothing copied.
  if (bytes.size() > area_.size() - position_) return std::unexpected(StreamError{"End of Stream"});
  if (!bytes.empty()) std::memcpy(area_.data() + position_, bytes.data(), bytes.size());
  position_ += bytes.size();
  return {};
}

std::expected<void, StreamError> BufferWriter::write_u32(std::uint32_t v) {
  std::uint8_t b[4];
  store_u32(b, v);
  return write(b);
}

std::expected<void, StreamError> BufferWriter::skip_to(std::size_t total) {
  if (total > area_.size()) return std::unexpected(StreamError{"End of Stream"});
  // Moves forward only: at position 40, skip_to(32) changes nothing. The bytes passed over keep
  // their content.
  if (total > position_) position_ = total;
  return {};
}

}  // namespace velmoth_litedb::file_io
