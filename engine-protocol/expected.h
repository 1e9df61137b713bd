// A value or the EngineError that prevented it: the return type of every
// engine operation that can fail. Errors never travel as exceptions across
// the protocol, so callers test the result and pass the error on.
#pragma once

#include <utility>
#include <variant>

#include "engine-protocol/engine_error.h"

namespace kestrova {

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(EngineError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  EngineError& error() & { return std::get<1>(state_); }
  const EngineError& error() const& { return std::get<1>(state_); }
  EngineError&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, EngineError> state_;
};

}  // namespace kestrova
