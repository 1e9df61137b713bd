// The answer of a reader or resampler that may refuse its input: a value, or
// a short text that says why ("not a JPEG", "bad marker at 17", "Size of
// buffer is smaller than required"). Such a helper cannot know which error
// kind fits the operation that called it, so it hands back words only and
// the caller wraps them in its own EngineError.
#pragma once

#include <string>
#include <utility>

#include "engine-protocol/expected.h"

namespace kestrova {

struct ErrorText {
  std::string text;
};

template <typename T>
class [[nodiscard]] OrErrorText : public Expected<T, std::string> {
  using Base = Expected<T, std::string>;

 public:
  OrErrorText(T value) : Base(std::move(value)) {}
  OrErrorText(ErrorText error) : Base(typename Base::ErrorTag{}, std::move(error.text)) {}
};

}  // namespace kestrova
