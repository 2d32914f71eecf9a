#pragma once
// The decoding of compressed response bodies (Content-Encoding gzip, deflate
// and br, alone or one over another), done by the client itself rather than
// by the HTTP library, which ends a compressed stream cut short as if it were
// whole: a body whose stream did not reach its end is refused.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support::http {

/// The codings the client asks for, as sent in Accept-Encoding.
inline constexpr const char* accepted_encodings = "gzip, deflate, br";

class ContentDecoder {
 public:
  /// Takes a piece of the decoded body; false stops the decoding (the
  /// taker's own failure, which it keeps).
  using Sink = std::function<bool(std::string_view)>;

  /// The decoder of a body sent with the Content-Encoding `header` (the codings
  /// in the order they were applied; "identity" entries count for nothing);
  /// none for a body sent as it is. A coding the client does not know fails
  /// with "unsupported content encoding: " and its name.
  [[nodiscard]] static std::expected<std::unique_ptr<ContentDecoder>, std::string> for_encoding(
      std::string_view header);

  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;
  ~ContentDecoder();

  /// Decodes the next received bytes and hands what they give to `sink`.
  /// Damaged data fails with a text; a sink that stops gives an empty text.
  [[nodiscard]] std::optional<std::string> feed(std::string_view bytes, const Sink& sink);

  /// At the end of the body: a text when a stream that began has not reached
  /// its end ("the gzip stream of the body ended before its end"). A body of
  /// no bytes at all is an empty body.
  [[nodiscard]] std::optional<std::string> finish() const;

  struct Stage;

 private:
  explicit ContentDecoder(std::vector<std::unique_ptr<Stage>> stages);
  [[nodiscard]] std::optional<std::string> feed_from(std::size_t stage, std::string_view bytes, const Sink& sink);

  /// In decoding order: the last coding applied first.
  std::vector<std::unique_ptr<Stage>> stages_;
  bool stopped_ = false;
};

}  // namespace support::http
