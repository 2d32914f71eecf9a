#pragma once
// The application's managed state: one value per type.

#include <expected>
#include <map>
#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <utility>

#include <orvandel/shell/errors.hpp>

namespace orvandel::shell {

/// One value per type for the life of the application. A value is never
/// replaced or removed, so a reference taken from it stays valid while the
/// application lives.
class StateRegistry {
 public:
  /// Registers `value` as the state of type T; refused when T is present.
  template <class T>
  [[nodiscard]] std::expected<void, ShellError> manage(T value) {
    auto held = std::make_shared<T>(std::move(value));
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(held));
    if (!inserted) return std::unexpected(ShellError{"state already managed for this type"});
    return {};
  }
  /// Registers a value built in place (for types that cannot move).
  template <class T, class... A>
  [[nodiscard]] std::expected<void, ShellError> manage_emplace(A&&... args) {
    auto held = std::make_shared<T>(std::forward<A>(args)...);
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(held));
    if (!inserted) return std::unexpected(ShellError{"state already managed for this type"});
    return {};
  }
  /// Registers a value that already lives in a shared allocation (state that
  /// is set up before it is published, and cannot move).
  template <class T>
  [[nodiscard]] std::expected<void, ShellError> manage_shared(std::shared_ptr<T> held) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(held)));
    if (!inserted) return std::unexpected(ShellError{"state already managed for this type"});
    return {};
  }
  /// The state of type T, or null while none is registered.
  template <class T>
  [[nodiscard]] T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace orvandel::shell
