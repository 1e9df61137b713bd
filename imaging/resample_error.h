// What a resize answers: the resized pixels, or a short text that says why it
// could not be done. The resampler does not know which operation called it,
// so the caller wraps the text in an error of its own kind.
#pragma once

#include "engine-protocol/or_error_text.h"

namespace kestrova {

using ResampleError = ErrorText;

template <typename T>
using OrResampleError = OrErrorText<T>;

namespace resample_text {
inline constexpr const char* kShortBuffer = "Size of buffer is smaller than required";
inline constexpr const char* kEmptyImage = "Image width and height must not be zero";
inline constexpr const char* kChannels = "Only 1 to 4 channels can be resized";
inline constexpr const char* kTooLarge = "Image is too large to resize";
}  // namespace resample_text

}  // namespace kestrova
