// A value or the error that prevented it (an EngineError unless said
// otherwise): the return type of every engine operation that can fail.
// Errors never travel as exceptions across the protocol, so callers test the
// result and pass the error on.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "engine-protocol/engine_error.h"

namespace kestrova {

template <typename T, typename E = EngineError>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error)
    requires(!std::is_same_v<T, E>)
      : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 protected:
  // For error types that a value could be mistaken for.
  struct ErrorTag {};
  Expected(ErrorTag, E error) : state_(std::in_place_index<1>, std::move(error)) {}

 private:
  std::variant<T, E> state_;
};

}  // namespace kestrova
