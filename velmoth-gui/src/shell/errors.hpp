#pragma once
// The errors of the shell layer: a failed request to the window system, and
// a failed emit.

#include <string>

namespace orvandel::shell {

/// A failure of the window system or of a request to it.
struct ShellError {
  std::string message;
  [[nodiscard]] const std::string& to_string() const { return message; }
};

/// Why an emit failed.
struct EmitError {
  enum class Kind {
    IllegalEventName,  ///< the name breaks the event-name rule; nothing was delivered
    WebviewNotFound,   ///< the web view the event was meant for is gone
    Delivery,          ///< the backend could not deliver it
  };
  Kind kind = Kind::Delivery;
  std::string message;

  [[nodiscard]] std::string to_string() const;
};

}  // namespace orvandel::shell
