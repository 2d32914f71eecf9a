/*
 * Feeds numbered entries through a channel to the archive writer and checks the bytes that come
 * out, the outcome and the memory permits. Each file entry carries permits taken from a semaphore
 * of 100, and the permits travel with its payload into the channel. The writer runs on the test's
 * own thread after the messages are queued, so the order of arrival is fixed. A count of 100 at
 * the end shows that written, waiting and unread entries all gave their permits back.
 */
#include <orvandel/compressor/archive_writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/zip/archive.hpp>

namespace archive_writer_test {

namespace compressor = orvandel::compressor;
using compressor::ArchiveEntry;
using compressor::ArchiveMessage;
using compressor::ArchiveOutcome;
using compressor::EntryPayload;
using compressor::LostEntry;
using compressor::Method;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Semaphore;

std::vector<std::byte> bytes_of(std::string_view s) {
  const auto b = std::as_bytes(std::span(s.data(), s.size()));
  return {b.begin(), b.end()};
}

// A file entry of stored content holding `permits` of `budget`.
ArchiveEntry file_entry(std::uint64_t sequence, std::string name, Semaphore& budget, std::size_t permits) {
  EntryPayload payload;
  payload.data = bytes_of(name);
  payload.uncompressed_size = name.size();
  payload.crc32 = support::zip::crc32_of(bytes_of(name));
  // The result is used unchecked, so the permits a test has out together must fit its budget; the
  // largest sum here is 5 + 30 + 40 = 75 of 100.
  payload.permit = *budget.acquire(permits);
  return ArchiveEntry{sequence, std::move(name), std::move(payload)};
}

// Collects the archive in memory. The sink keeps a pointer to this object, so the image must stay
// in place for as long as the ZipWriter uses it.
struct Image {
  std::vector<std::byte> bytes;
  int writes = 0;
  int fail_at = -1;  // the write call that fails
  support::zip::Sink sink() {
    return [this](std::span<const std::byte> b) -> std::expected<void, IoError> {
      // Calls are counted from 0, so the default of -1 matches none. The failing call stores
      // nothing.
      if (writes++ == fail_at) return std::unexpected(IoError(ErrorKind::Other, "No space left on device"));
      bytes.insert(bytes.end(), b.begin(), b.end());
      return {};
    };
  }
  [[nodiscard]] int count(std::string_view signature) const {
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int n = 0;
    for (auto at = text.find(signature); at != std::string::npos; at = text.find(signature, at + 1)) ++n;
    return n;
  }
};

// Sends the messages in order from one sender, then lets the writer end.
std::expected<ArchiveOutcome, IoError> write(Image& image, std::vector<ArchiveMessage> messages, std::uint64_t entries) {
  support::zip::ZipWriter zip(image.sink());
  auto [tx, rx] = support::tasks::make_channel<ArchiveMessage>();
  for (auto& m : messages) EXPECT_TRUE(tx.send(std::move(m)).has_value());
  // Closes the sending side. The writer reads on this same thread, so with the sender still open
  // it would wait for messages that nobody can send.
  tx.reset();
  return compressor::write_archive(zip, Method::Stored, {}, std::move(rx), {entries, {}});
}

// Entry 2 arrives first and has to wait, 0 can be written at once, and 1 then lets 2 follow.
TEST(ArchiveWriter, PutsEntriesBackIntoSequenceOrder) {
  Semaphore budget(100);
  Image image;
  std::vector<ArchiveMessage> messages;
  messages.emplace_back(file_entry(2, "a/y", budget, 10));
  messages.emplace_back(ArchiveEntry{0, "a/", std::nullopt});
  messages.emplace_back(file_entry(1, "a/x", budget, 20));
  const auto outcome = write(image, std::move(messages), 3);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
  EXPECT_EQ(*outcome, ArchiveOutcome::Complete);
  EXPECT_EQ(budget.available(), 100u);

  auto archive = support::zip::ZipArchive::open(support::zip::RandomAccessSource::from_bytes(image.bytes));
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  std::vector<std::string> names;
  std::uint64_t last_offset = 0;
  for (const auto& e : archive->entries()) {
    names.push_back(e.raw_name);
    EXPECT_GE(e.local_header_offset, last_offset);  // the central directory lists them in write order
    last_offset = e.local_header_offset;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/x", "a/y"}));
}

TEST(ArchiveWriter, ALostEntryAbandonsTheArchiveAndFreesWhatWaits) {
  Semaphore budget(100);
  Image image;
  std::vector<ArchiveMessage> messages;
  messages.emplace_back(file_entry(0, "zero", budget, 5));
  messages.emplace_back(file_entry(2, "two", budget, 30));
  // Entry 1 will not come, so 2, already waiting for it, can never be written, and 3 is of no use
  // either. Both still have to release their permits.
  messages.emplace_back(LostEntry{1});
  messages.emplace_back(file_entry(3, "three", budget, 40));
  const auto outcome = write(image, std::move(messages), 4);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, ArchiveOutcome::Abandoned);
  EXPECT_EQ(budget.available(), 100u);
  // Entry 0 alone, and no central directory: nothing reads as a whole archive.
  EXPECT_EQ(image.count("PK\x03\x04"), 1);
  EXPECT_EQ(image.count("PK\x01\x02"), 0);
  EXPECT_EQ(image.count("PK\x05\x06"), 0);
}

// Here the channel closes with a gap at 1 and no message about it. The writer must treat that like
// a reported loss, not finish an archive that lacks an entry.
TEST(ArchiveWriter, AnEntryThatNeverComesLeavesNoCentralDirectory) {
  Semaphore budget(100);
  Image image;
  std::vector<ArchiveMessage> messages;
  messages.emplace_back(file_entry(0, "zero", budget, 5));
  messages.emplace_back(file_entry(2, "two", budget, 30));
  const auto outcome = write(image, std::move(messages), 3);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, ArchiveOutcome::Abandoned);
  EXPECT_EQ(budget.available(), 100u);
  EXPECT_EQ(image.count("PK\x05\x06"), 0);
}

TEST(ArchiveWriter, AWriteFailureEndsTheWriterAndRefusesLaterEntries) {
  Semaphore budget(100);
  Image image;
  // Calls 0 and 1 carry the first two entries, and the third call fails.
  image.fail_at = 2;
  support::zip::ZipWriter zip(image.sink());
  auto [tx, rx] = support::tasks::make_channel<ArchiveMessage>();
  for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(file_entry(i, "e" + std::to_string(i), budget, 10)).has_value());
  // Six entries are announced and five sent while the sender stays open, so it is the failure that
  // ends the writer, not the end of the channel. Entries 3 and 4 are still queued then, and their
  // permits must come back too.
  auto outcome = compressor::write_archive(zip, Method::Stored, {}, std::move(rx), {6, {}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().to_string(), "No space left on device");
  EXPECT_EQ(image.count("PK\x03\x04"), 2);  // entries 0 and 1
  EXPECT_EQ(image.count("PK\x01\x02"), 0);
  EXPECT_EQ(budget.available(), 100u);
  auto refused = tx.send(file_entry(5, "e5", budget, 10));
  EXPECT_FALSE(refused.has_value());
}

}  // namespace archive_writer_test
