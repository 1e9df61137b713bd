// The answer of a reader or resampler that may refuse its input: a value, or
// a short text that says why ("not a JPEG", "bad marker at 17", "Size of
// buffer is smaller than required"). Such a helper cannot know which error
// kind fits the operation that called it, so it hands back words only and
// the caller wraps them in its own EngineError.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrova {

struct ErrorText {
  std::string text;
};

template <typename T>
class [[nodiscard]] OrErrorText {
 public:
  OrErrorText(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  OrErrorText(ErrorText error) : state_(std::in_place_index<1>, std::move(error.text)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, std::string> state_;
};

}  // namespace kestrova
