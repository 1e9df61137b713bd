// What a resize answers: the resized pixels, or a short text that says why it
// could not be done. The resampler does not know which operation called it,
// so the caller wraps the text in an error of its own kind.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrova {

struct ResampleError {
  std::string text;
};

template <typename T>
class [[nodiscard]] OrResampleError {
 public:
  OrResampleError(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  OrResampleError(ResampleError error) : state_(std::in_place_index<1>, std::move(error.text)) {}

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

namespace resample_text {
inline constexpr const char* kShortBuffer = "Size of buffer is smaller than required";
inline constexpr const char* kEmptyImage = "Image width and height must not be zero";
inline constexpr const char* kChannels = "Only 1 to 4 channels can be resized";
inline constexpr const char* kTooLarge = "Image is too large to resize";
}  // namespace resample_text

}  // namespace kestrova
