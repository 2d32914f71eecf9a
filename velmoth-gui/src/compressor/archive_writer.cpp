#include <orvandel/compressor/archive_writer.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

namespace orvandel::compressor {

using support::error::ErrorKind;
using support::error::IoError;
using support::zip::CompressionMethod;

namespace {

// Spooled data is copied into the archive in pieces of this size.
constexpr std::size_t kCopyChunk = 1 << 20;

std::expected<void, IoError> copy_spool(const SpoolFile& spool, std::unique_ptr<std::byte[]>& buffer,
                                        const support::zip::Sink& out) {
  if (!buffer) buffer = std::make_unique_for_overwrite<std::byte[]>(kCopyChunk);
  std::uint64_t at = 0;
  while (at < spool.size()) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, spool.size() - at));
    const ssize_t n = ::pread(spool.fd(), buffer.get(), want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, "failed to read a spool file"));
    }
    if (n == 0) return std::unexpected(IoError(ErrorKind::UnexpectedEof, "a spool file ended early"));
    if (auto r = out(std::span(buffer.get(), static_cast<std::size_t>(n))); !r) return r;
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

int deflate_level(ZipDeflateOption option) {
  if (option.tag == ZipDeflateOption::Tag::Level) return std::clamp(option.level, 0, 9);
  return 6;
}

SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t EntryPayload::data_size() const {
  if (const auto* bytes = std::get_if<std::vector<std::byte>>(&data)) return bytes->size();
  return std::get<SpoolFile>(data).size();
}

std::expected<ArchiveOutcome, IoError> write_archive(support::zip::ZipWriter& writer, Method method,
                                                     ZipDeflateOption option,
                                                     support::tasks::Receiver<ArchiveMessage> receiver,
                                                     const WriteArchiveOptions& options) {
  const CompressionMethod zip_method = method == Method::Deflate ? CompressionMethod::Deflated : CompressionMethod::Stored;
  const int level = deflate_level(option);
  std::unique_ptr<std::byte[]> copy_buffer;

  const auto write_one = [&](const ArchiveEntry& entry) -> std::expected<void, IoError> {
    const std::uint32_t attributes = entry.unix_mode << 16U;
    if (!entry.payload) return writer.write_entry(entry.name, zip_method, level, {}, std::nullopt, attributes);
    const EntryPayload& p = *entry.payload;
    const support::zip::Precompressed stated{p.crc32, p.uncompressed_size};
    if (const auto* bytes = std::get_if<std::vector<std::byte>>(&p.data)) {
      return writer.write_entry(entry.name, zip_method, level, *bytes, stated, attributes);
    }
    const SpoolFile& spool = std::get<SpoolFile>(p.data);
    return writer.write_entry_from(
        entry.name, zip_method, stated, spool.size(),
        [&](const support::zip::Sink& out) { return copy_spool(spool, copy_buffer, out); }, attributes);
  };

  // Entries that came before their turn, by sequence number. Destroying an
  // entry (written or discarded) gives its permits back.
  std::map<std::uint64_t, ArchiveEntry> parked;
  std::uint64_t next = 0;
  bool abandoned = false;
  const auto abandon = [&] {
    abandoned = true;
    parked.clear();
  };

  while (auto message = receiver.receive()) {
    if (abandoned) continue;  // dropped at once
    if (options.abort.stop_requested() || std::holds_alternative<LostEntry>(*message)) {
      abandon();
      continue;
    }
    ArchiveEntry& entry = std::get<ArchiveEntry>(*message);
    if (entry.sequence < next || parked.contains(entry.sequence)) continue;  // a number given twice: not ours to write
    const std::uint64_t sequence = entry.sequence;
    parked.emplace(sequence, std::move(entry));
    message.reset();
    while (!parked.empty() && parked.begin()->first == next) {
      auto node = parked.extract(parked.begin());
      auto written = write_one(node.mapped());
      node = {};  // the data and its permits go now
      if (!written) {
        parked.clear();
        receiver.close();
        return std::unexpected(std::move(written.error()));
      }
      ++next;
      if (options.abort.stop_requested()) {
        abandon();
        break;
      }
    }
  }

  if (abandoned || next != options.entries || options.abort.stop_requested()) {
    parked.clear();
    return ArchiveOutcome::Abandoned;
  }
  if (auto r = writer.finish(); !r) return std::unexpected(std::move(r.error()));
  return ArchiveOutcome::Complete;
}

}  // namespace orvandel::compressor
