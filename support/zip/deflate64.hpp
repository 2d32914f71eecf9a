#pragma once
// Streaming decoder of Deflate64, the "enhanced deflate" method 9 of ZIP
// archives: Deflate with a 64 KiB window, length code 285 followed by 16 extra
// bits (lengths 3 to 65538) and the distance codes 30 and 31 (distances up to
// 65536). No system library decodes it, so it is written here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace support::zip {

/// Decodes one raw Deflate64 stream. The decoder owns an input buffer that the
/// caller tops up (`input_space`, `commit_input`, `finish_input`) and a window
/// from which `read` hands out decoded bytes. Its memory is fixed (at most
/// about 650 KiB) whatever the stream holds; every call either consumes input,
/// produces output or reports that it needs input, so it cannot spin.
class Deflate64Decoder {
 public:
  /// `input_size` sizes the input buffer (a short stream needs no large one).
  explicit Deflate64Decoder(std::size_t input_size = 256 * 1024);

  /// Free room at the end of the input buffer (moves unread input to its front first).
  std::span<std::byte> input_space();
  /// Marks `n` bytes written into `input_space()` as input.
  void commit_input(std::size_t n);
  /// No input follows what has been committed: reading past it is an error.
  void finish_input();

  /// Decodes up to `out.size()` bytes into `out`. Returns 0 when the stream has
  /// ended (`done()`) or when more input is needed (`needs_input()`); an error
  /// text when the data is not valid Deflate64.
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<std::byte> out);

  [[nodiscard]] bool done() const { return state_ == State::Done && delivered_ == pos_; }
  [[nodiscard]] bool needs_input() const { return needs_input_; }

 private:
  enum class State { Header, Stored, Huffman, Done, Error };
  struct Table {
    std::vector<std::uint32_t> entries;
    unsigned bits = 0;
  };

  bool decode();  // fills the window; false on a data error (error_ set)
  bool read_header();
  bool read_dynamic_tables();
  bool decode_huffman();
  bool copy_stored();
  void refill();
  [[nodiscard]] std::size_t input_available() const;
  std::uint32_t take(unsigned n);
  bool fail(const char* message);
  [[nodiscard]] bool overran_input() const { return pad_ != 0 && bitcount_ < pad_ * 8; }
  static bool build(Table& table, const std::uint8_t* lengths, unsigned count, unsigned primary_bits);
  static const Table& fixed_litlen();
  static const Table& fixed_dist();
  bool decode_symbol(const Table& table, unsigned& symbol);

  // input
  std::vector<std::byte> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool last_ = false;
  bool needs_input_ = false;
  std::uint64_t bitbuf_ = 0;
  unsigned bitcount_ = 0;
  unsigned pad_ = 0;  // zero bytes fed after the end of the input

  // output window: 64 KiB of history, then freshly decoded bytes
  std::unique_ptr<std::byte[]> window_;  // only bytes already decoded are ever read
  std::size_t pos_ = 0;
  std::size_t delivered_ = 0;

  State state_ = State::Header;
  bool final_block_ = false;
  std::size_t stored_left_ = 0;
  Table litlen_;
  Table dist_;
  Table codelen_;
  const Table* lit_table_ = nullptr;  // litlen_ or the fixed table
  const Table* dist_table_ = nullptr;
  std::string error_;
};

}  // namespace support::zip
